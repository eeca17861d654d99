// The router's state. Its functions are spread by subject over instances.cc, routing.cc and
// address_service.cc. It has no lock of its own, and handlers may call it again from within.
#pragma once

#include "components/cmprouter/instance.h"
#include "components/cmprouter/recent_broadcasts.h"
#include "components/cmprouter/settings.h"
#include "support/scope.h"

namespace obrinda::router {

// By protocol id.
using ProtocolHandlerTable = std::array<RouterProtocolHandler, 256>;

class Router : Pinned {
 public:
  // Reads the settings, and makes room for the instances.
  void Configure();
  // Builds the instances. From now on a new interface is bound at once.
  void Start();
  void Cycle();

  ResultCode AddInterface(const NetworkInterfaceInfo& info, const OnDemandParameter& parameter,
                          uint32_t* handle);
  ResultCode RemoveInterface(uint32_t handle);
  ResultCode AddHandler(uint32_t protocol, RouterProtocolHandler handler);

  std::span<RouterInstance> instances() { return std::span(instances_).first(instance_count_); }

  void Receive(uint32_t handle, const NetworkAddress& sender, ByteSpan bytes);
  // Fills in the header's addressing, and routes the packet.
  ResultCode Send(RouterInstance& instance, const PeerAddress& receiver, RouterPacketHeader header,
                  ByteView payload, bool queue_if_busy);

 private:
  // Where a packet came from: no interface for one of this node's own.
  struct Origin {
    InterfaceSlot interface;
    NetworkAddress neighbour;
    bool queue_if_busy = true;
  };

  struct NextHop {
    uint32_t interface = 0;
    NetworkAddress neighbour;
  };

  void BuildInstancesFrom(uint32_t first);
  // False when there is no call for this instance, nor for any after it.
  bool BuildInstance(uint32_t index);
  InterfaceSlot FindNamed(const NetworkSettings& settings) const;
  InterfaceSlot FindUnused() const;
  bool BindToFixedInstance(uint32_t handle);
  void BindMainNet(RouterInstance& instance, uint32_t handle, const NetworkSettings& settings);
  void BindSubnet(RouterInstance& instance, uint32_t subnet, uint32_t handle,
                  const NetworkSettings& settings);
  void Unbind(uint32_t handle);
  static void LogAddress(const RouterInstance& instance);

  uint16_t NewMessageId(const NodeAddress& sender);
  ResultCode RouterRoute(RouterInstance& instance, Packet& packet, const Origin& origin);
  ResultCode RouteAbsolute(RouterInstance& instance, Packet& packet, const Origin& origin);
  ResultCode RouteRelative(RouterInstance& instance, Packet& packet, const Origin& origin);
  ResultCode RouteParallel(RouterInstance& instance, uint32_t other, const Packet& packet,
                           const Origin& origin);
  ResultCode HopDown(const RouterInstance& instance, ByteView words, NextHop* hop);
  ResultCode HopUp(const RouterInstance& instance, const NodeAddress& receiver, NextHop* hop);
  void Broadcast(RouterInstance& instance, const Packet& packet, const Origin& origin);
  void BroadcastParallel(const RouterInstance& instance, const Packet& packet,
                         const Origin& origin);
  void BroadcastOn(std::span<const InterfaceSlot> slots, const Packet& packet,
                   const Origin& origin);
  ResultCode RouterDeliver(RouterInstance& instance, const Packet& packet, const Origin& origin,
                           int32_t level = 0);

  void RunAddressTimers();
  void SendAddressRequest(const RouterInstance& instance);
  void SendNotification(RouterInstance& instance, uint32_t subnet);
  void ServeAddresses(RouterInstance& instance, uint8_t protocol, ByteView payload,
                      const Origin& origin);
  static void LearnAddress(RouterInstance& instance, ByteView payload,
                           const NetworkAddress& parent);

  RouterSettings settings_;
  bool started_ = false;
  InterfaceTable interfaces_;
  std::vector<RouterInstance> instances_;  // Sized once: their addresses are handed out.
  uint32_t instance_count_ = 0;
  std::optional<uint32_t> parallel_base_;  // Empty while parallel routing is off.
  ProtocolHandlerTable handlers_{};
  RecentBroadcasts recent_broadcasts_;
  uint32_t last_broadcast_stamp_ = 0;
  std::optional<uint32_t> last_timer_check_ms_;
};

// Whether a packet can be sent from the instance to a receiver at that relative level.
inline bool IsLevelInRange(const RouterInstance& instance, int32_t level) {
  return level <= 0 && level >= -static_cast<int32_t>(instance.address.word_count);
}

}  // namespace obrinda::router
