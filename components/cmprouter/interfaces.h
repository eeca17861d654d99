// The links that the block drivers have registered, and the packets that wait for a busy one.
#pragma once

#include <string_view>
#include <vector>

#include "components/cmprouter/addressing.h"

namespace obrinda::router {

// The handle of an interface, or none.
using InterfaceSlot = std::optional<uint32_t>;

// When the address service next speaks on an interface.
struct AddressTimer {
  // True once in every interval, and never when that is 0.
  bool Fire(uint32_t now_ms);

  uint32_t interval_s = 0;
  std::optional<uint32_t> last_ms;  // Empty when it is due at once.
};

struct RouterInterfaceEntry {
  std::string_view name() const { return info.name.data(); }
  bool on_demand() const { return on_demand_parameter[0] != 0 && on_demand_parameter[1] != 0; }

  NetworkInterfaceInfo info;
  OnDemandParameter on_demand_parameter{};

  // These are set when it is bound to an instance.
  std::optional<uint32_t> owner;  // That instance's index.
  LinkLayout layout;
  uint32_t inactivity_timeout_s = 0;  // Only kept.
  AddressTimer address_timer;
};

class InterfaceTable {
 public:
  // Takes the lowest free handle, and may move the other entries. Throws std::bad_alloc.
  uint32_t Add(const NetworkInterfaceInfo& info, const OnDemandParameter& parameter);
  // Its queued packets go with it.
  void Remove(uint32_t handle);

  // Null for none, and for a handle that is not registered.
  RouterInterfaceEntry* Find(InterfaceSlot handle);

  // The lowest handle whose entry matches.
  template <typename Predicate>
  InterfaceSlot FirstThat(Predicate matches) const {
    for (uint32_t handle = 0; handle < entries_.size(); ++handle) {
      if (entries_[handle] && matches(*entries_[handle])) return handle;
    }
    return std::nullopt;
  }

  // Frees the interfaces of the instances from that one on.
  void DisownFrom(uint32_t instance);

  // No packet overtakes those that are queued for its interface.
  ResultCode Send(uint32_t handle, const NetworkAddress& next_hop, ByteView packet,
                  bool queue_if_busy);
  // Offers the queued packets to their drivers again, and gives up those that are too old.
  void Resend();

 private:
  struct QueuedPacket {
    uint32_t handle;
    NetworkAddress next_hop;
    uint32_t time_ms;
    uint32_t size;
    PacketBuffer bytes;
  };

  ResultCode CallDriver(uint32_t handle, const NetworkAddress& next_hop, ByteView packet);
  std::span<QueuedPacket> queued() { return std::span(queue_).first(queue_size_); }
  // False when every packet of the interface stays.
  bool ResendOne(uint32_t handle);

  std::vector<std::optional<RouterInterfaceEntry>> entries_;
  std::array<QueuedPacket, 5> queue_{};  // For all interfaces together, the oldest first.
  size_t queue_size_ = 0;
};

}  // namespace obrinda::router
