// A stand-in node of the V3 network, in front of a stand-in controller. It answers the name service
// and serves channels.
//
//   v3::Controller plc(v3::NumberedProject(100));
//   v3::Node node(plc);  // "plc" at node.address_text(), over UDP on loopback
//   node.Impair({.seed = 7, .dropped = 10, .duplicated = 5, .reordered = 5});
//   ...
//   EXPECT_THAT(node.complaints(), IsEmpty());
#pragma once

#include <condition_variable>
#include <deque>
#include <thread>

#include "tests/peers/node/link.h"
#include "tests/peers/node/server_channel.h"
#include "tests/peers/v3/address.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::peers::v3 {

namespace network {
struct Packet;
}

// The kinds of message, for the counts. The fault plan sees the first four.
enum NodeMessage : uint32_t {
  kNameRequest,
  kScanRequest,  // to all nodes, or to this one's address
  kOpenRequest,
  kWholeRequest,  // a message for the controller, without any header of the network
  kCloseRequest,
  kDataBlock,
  kBlockAcknowledgement,
  kSignOfLife,
  kAddressRequest,
  kOtherPacket,  // of another protocol, with a relative address, or for another node
};

struct NodeOptions {
  // By default its number on the link, as with any node that has no parent.
  Address address;
  // The name service reports it, with kChannelsPerNode and the controller's identity.
  Address parent;
  // Makes it the parent of the link's other nodes, which are then its subnet of this number.
  std::optional<uint8_t> subnet;
  // Below 0x0102 the name service's replies have their old layout.
  uint16_t name_version = 0x0103;
  // 0x0100 gives the short response to an open request.
  uint16_t open_version = 0x0101;
  // Room for more address words than the two nodes have makes the blocks smaller.
  uint8_t address_words = 0;
  // Told in place of the buffer size that the controller assigns.
  std::optional<uint32_t> claimed_buffer_size;
  ChannelTiming timing;
};

// For any thread. The controller serves on the thread that received the request, so while it is
// slow the node hears nothing new; it goes on sending what is due.
class Node {
 public:
  // The controller outlives the node. Without a link it makes a UdpLink.
  explicit Node(Controller& controller, NodeOptions options = {},
                std::unique_ptr<NodeLink> link = nullptr);
  ~Node();

  const Address& address() const { return address_; }
  // Such as "0300.0001".
  std::string address_text() const;

  // As though its cable were pulled, and plugged in again.
  void SetSilent(bool silent);
  // Forgets its channels. A client that goes on using one is told error 417.
  void Restart();
  // Ends its channels, and tells their clients this error.
  void CloseChannels(uint16_t error);
  // As a parent: tells the subnet its address without being asked.
  void Announce();

  void Impair(const Impairment& impairment);
  Impaired impaired() const;

  // kRefuse answers an open request with its result, and like kHangUp ends the channel of a whole
  // request with it. kWrongKind answers under another id, or sends a whole request back. kSplit
  // does nothing.
  FaultPlan& faults() { return faults_; }

  // Its own, and those of its controller. A malformed block also ends its channel.
  std::vector<std::string> complaints() const;
  // Of those that got through; a broadcast that arrives twice counts once.
  int requests(NodeMessage kind) const { return traffic_.Count(kind); }
  // With the router's header.
  Octets last_request(NodeMessage kind) const { return traffic_.Last(kind); }
  int open_channels() const;
  int resent_blocks() const;

 private:
  using Lock = std::unique_lock<std::mutex>;
  struct Peer;
  struct Client;

  // These are called with the lock held; those that are given it let go of it for a while.
  void Handle(Lock& lock, OctetView neighbour, OctetView octets);
  NodeMessage KindOf(const network::Packet& packet) const;
  bool IsRepeatedBroadcast(OctetView octets);
  void TellName(Lock& lock, const Peer& peer, NodeMessage kind, Unpacker in);
  void Open(Lock& lock, const Peer& peer, Unpacker in);
  std::shared_ptr<Client> Admit(const Peer& peer, uint32_t request_id, uint32_t buffer_size,
                                size_t address_words);
  void OnClose(const Peer& peer, Unpacker in);
  void OnPackage(Lock& lock, const Peer& peer, OctetView package);
  void Serve(Lock& lock, Client& client);
  bool Misbehave(Lock& lock, const std::optional<PlannedFault>& fault, size_t header_size,
                 Octets& reply);
  std::shared_ptr<Client> Find(const Peer& peer, uint16_t channel_id) const;
  void Close(uint16_t channel_id, std::optional<uint16_t> error);
  void SendClosed(const Peer& peer, uint16_t channel_id, uint16_t error);
  void SendNotification();
  void Send(const Peer& peer, uint8_t protocol, OctetView payload);
  void Transmit(OctetView neighbour, Octets& packet);
  NodeClock::time_point NextDue() const;
  void Reschedule();

  void OnPacket(OctetView neighbour, OctetView octets);
  void RunTimers();

  Controller& controller_;
  const NodeOptions options_;
  const std::unique_ptr<NodeLink> link_;
  const Address address_;
  FaultPlan faults_;
  Complaints complaints_;
  Traffic traffic_;

  // Never held while the controller serves.
  mutable std::mutex mutex_;
  std::map<uint16_t, std::shared_ptr<Client>> clients_;
  uint16_t last_channel_id_ = 0;
  std::deque<Octets> broadcasts_;
  Impaired impaired_;
  Impairer incoming_{impaired_};
  Impairer outgoing_{impaired_};
  Octets packet_;
  int resent_blocks_ = 0;
  bool silent_ = false;
  bool stopping_ = false;
  NodeClock::time_point wake_at_ = NodeClock::time_point::min();
  std::condition_variable wake_;
  std::thread timers_;
};

}  // namespace obrinda::peers::v3
