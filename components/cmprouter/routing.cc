// The way of a packet: to a handler of this node, down into a subnet, up the main network, or to
// all.
#include "components/cmpchecksum/cmpchecksum.h"
#include "components/cmpcommunicationlib/cmpcommunicationlib.h"
#include "components/cmprouter/messages.h"
#include "components/cmprouter/parallel.h"
#include "components/cmprouter/router.h"
#include "components/systime/systime.h"
#include "support/byte_order.h"

namespace obrinda::router {
namespace {

constexpr NetworkAddress kAllNeighbours{};

bool IsAddressService(uint32_t protocol) {
  return protocol == kProtocolAddressRequest || protocol == kProtocolAddressNotification;
}

bool IsMeant(const RouterInstance& instance, const NodeAddress& receiver) {
  return receiver == instance.address || (receiver.word_count == instance.address.word_count &&
                                          IsLinkBroadcast(receiver, instance.main_address_bits));
}

bool MayBeForwarded(const Packet& packet) { return packet.header.hops_or_level != 0; }

uint16_t MessageIdOf(uint32_t stamp, const NodeAddress& sender) {
  std::array<uint8_t, sizeof stamp> time{};
  Store(time.data(), stamp);
  const uint16_t crc = CRC16Update(CRC16Init(), time.data(), time.size());
  return CRC16Update(crc, sender.bytes().data(), static_cast<uint32_t>(sender.bytes().size()));
}

}  // namespace

ResultCode Router::AddHandler(uint32_t protocol, RouterProtocolHandler handler) {
  if (protocol >= handlers_.size() || IsAddressService(protocol) ||
      handlers_[protocol] != nullptr) {
    return ERR_PARAMETER;
  }
  handlers_[protocol] = handler;
  return ERR_OK;
}

void Router::Cycle() {
  RunAddressTimers();
  interfaces_.Resend();
}

void Router::Receive(uint32_t handle, const NetworkAddress& sender, ByteSpan bytes) {
  const RouterInterfaceEntry* entry = interfaces_.Find(handle);
  if (entry == nullptr || !entry->owner) return;
  if (auto packet = DecodePacket(bytes)) {
    RouterRoute(instances_[*entry->owner], *packet, {.interface = handle, .neighbour = sender});
  }
}

ResultCode Router::Send(RouterInstance& instance, const PeerAddress& receiver,
                        RouterPacketHeader header, ByteView payload, bool queue_if_busy) {
  if (receiver.word_count > kMaxAddressWords) return ERR_PARAMETER;
  header.receiver = NodeAddress::FromPeer(receiver);
  header.sender = instance.address;
  if (receiver.word_count == 0) {
    header.message_id = NewMessageId(instance.address);
  } else if (receiver.type == PEER_ADDRESS_RELATIVE) {
    if (!IsLevelInRange(instance, receiver.level)) return ERR_PARAMETER;
    header.relative = true;
    header.hops_or_level = receiver.level;
    header.sender = NodeAddress::FromBytes(instance.address.bytes().last(-2 * receiver.level));
  } else if (receiver.type != PEER_ADDRESS_ABSOLUTE) {
    LogAdd(nullptr, kRouterId, kLogWarning, ERR_OK, kInfoAddressType,
           "Invalid addressType <type>%d</type>", receiver.type);
    return ERR_FAILED;
  } else if (header.receiver != instance.address && IsMeant(instance, header.receiver)) {
    // Sent from here, a packet to the main network's broadcast address would reach only this
    // node, so it is not reported as sent. On a link of one address bit that is node 1's address.
    LogAdd(nullptr, kRouterId, kLogWarning, ERR_NO_ROUTE, kInfoLinkBroadcast,
           "Receiver <address>(%s)</address> is the broadcast address of the main network: not "
           "sent",
           AddressText(header.receiver).c_str());
    return ERR_NO_ROUTE;
  }
  PacketBuffer buffer;
  auto packet = EncodePacket(header, payload, buffer);
  if (!packet) return ERR_MSGSIZE;
  return RouterRoute(instance, *packet, {.queue_if_busy = queue_if_busy});
}

// A broadcast with the id of an earlier one would be dropped as its echo. So a second one in the
// same millisecond borrows the next.
uint16_t Router::NewMessageId(const NodeAddress& sender) {
  constexpr uint32_t kMostBorrowedMs = 60000;
  const uint32_t now = SysTimeGetMs();
  uint32_t stamp = last_broadcast_stamp_ - now < kMostBorrowedMs ? last_broadcast_stamp_ + 1 : now;
  while (recent_broadcasts_.Holds(MessageIdOf(stamp, sender), now)) ++stamp;
  last_broadcast_stamp_ = stamp;
  return MessageIdOf(stamp, sender);
}

ResultCode Router::RouterRoute(RouterInstance& instance, Packet& packet, const Origin& origin) {
  return packet.header.relative ? RouteRelative(instance, packet, origin)
                                : RouteAbsolute(instance, packet, origin);
}

ResultCode Router::RouteAbsolute(RouterInstance& instance, Packet& packet, const Origin& origin) {
  packet.SetHopsOrLevel(std::max(packet.header.hops_or_level - 1, 0));
  const NodeAddress& receiver = packet.header.receiver;
  if (IsMeant(instance, receiver)) return RouterDeliver(instance, packet, origin);
  if (receiver.word_count == 0) {
    Broadcast(instance, packet, origin);
    return ERR_OK;
  }
  if (!MayBeForwarded(packet)) return ERR_OK;

  NextHop hop;
  if (IsBelow(receiver, instance.address)) {
    const ByteView below = WordsFrom(receiver, instance.address.word_count);
    if (parallel_base_ && SubnetOf(below) >= *parallel_base_) {
      return RouteParallel(instance, SubnetOf(below) - *parallel_base_, packet, origin);
    }
    if (const ResultCode result = HopDown(instance, below, &hop); result != ERR_OK) return result;
  } else if (const ResultCode result = HopUp(instance, receiver, &hop); result != ERR_OK) {
    return result;
  }
  return interfaces_.Send(hop.interface, hop.neighbour, packet.bytes, origin.queue_if_busy);
}

// A negative level counts the words that the packet has still to climb, any other the words of the
// receiver that it has come down.
ResultCode Router::RouteRelative(RouterInstance& instance, Packet& packet, const Origin& origin) {
  const auto words_of = [this](uint32_t handle) {
    return static_cast<int32_t>(interfaces_.Find(handle)->layout.word_count);
  };
  const NodeAddress& receiver = packet.header.receiver;
  const auto receiver_words = static_cast<int32_t>(receiver.word_count);
  int32_t level = packet.header.hops_or_level;
  if (level < 0 && origin.interface) {
    level += words_of(*origin.interface);
    if (level > 0) return ERR_OK;
  }
  if (level > receiver_words) return ERR_NO_ROUTE;
  if (level == receiver_words) {
    const int32_t level_on_arrival = packet.header.hops_or_level;
    packet.SetHopsOrLevel(level);
    return RouterDeliver(instance, packet, origin, level_on_arrival);
  }

  NextHop hop;
  if (level < 0) {
    if (!instance.main_net || !instance.knows_parent()) return ERR_NO_ROUTE;
    hop = {*instance.main_net, instance.parent_neighbour};
  } else {
    const ResultCode result = HopDown(instance, WordsFrom(receiver, level), &hop);
    if (result != ERR_OK) return result;
    level += words_of(hop.interface);
  }
  packet.SetHopsOrLevel(level);
  return interfaces_.Send(hop.interface, hop.neighbour, packet.bytes, origin.queue_if_busy);
}

ResultCode Router::RouteParallel(RouterInstance& instance, uint32_t other, const Packet& packet,
                                 const Origin& origin) {
  if (other >= instance_count_ || other == instance.index) return ERR_NO_ROUTE;
  PacketBuffer buffer;
  auto rewritten = RewriteFor(instances_[other], instance, *parallel_base_, packet, buffer);
  if (!rewritten) return ERR_NO_ROUTE;
  return RouterRoute(instances_[other], *rewritten, {.queue_if_busy = origin.queue_if_busy});
}

ResultCode Router::HopDown(const RouterInstance& instance, ByteView words, NextHop* hop) {
  const uint32_t subnet = SubnetOf(words);
  if (subnet >= instance.subnet_count || !instance.subnet_slots[subnet]) return ERR_NO_ROUTE;
  hop->interface = *instance.subnet_slots[subnet];
  return interfaces_.Find(hop->interface)->layout.NeighbourIn(words, &hop->neighbour);
}

ResultCode Router::HopUp(const RouterInstance& instance, const NodeAddress& receiver,
                         NextHop* hop) {
  if (!instance.main_net) return ERR_NO_ROUTE;
  *hop = {*instance.main_net, instance.parent_neighbour};
  if (instance.knows_parent()) return ERR_OK;
  const ResultCode result =
      interfaces_.Find(hop->interface)->layout.NeighbourIn(receiver.bytes(), &hop->neighbour);
  if (result != ERR_OK) return result;
  if (IsLinkBroadcast(hop->neighbour, instance.main_address_bits)) return ERR_NO_ROUTE;
  return ERR_OK;
}

void Router::Broadcast(RouterInstance& instance, const Packet& packet, const Origin& origin) {
  const auto& id = packet.header.message_id;
  if (id && settings_.loop_detection && !recent_broadcasts_.Add(*id, SysTimeGetMs())) return;
  if (MayBeForwarded(packet)) {
    BroadcastOn(instance.subnets(), packet, origin);
    BroadcastOn({&instance.main_net, 1}, packet, origin);
  }
  RouterDeliver(instance, packet, origin);
  if (MayBeForwarded(packet)) BroadcastParallel(instance, packet, origin);
}

void Router::BroadcastParallel(const RouterInstance& instance, const Packet& packet,
                               const Origin& origin) {
  for (const RouterInstance& other : instances()) {
    if (!parallel_base_ || other.main_net == instance.main_net) continue;
    PacketBuffer buffer;
    if (const auto rewritten = RewriteFor(other, instance, *parallel_base_, packet, buffer)) {
      BroadcastOn({&other.main_net, 1}, *rewritten, origin);
      BroadcastOn(other.subnets(), *rewritten, origin);
    }
  }
}

void Router::BroadcastOn(std::span<const InterfaceSlot> slots, const Packet& packet,
                         const Origin& origin) {
  for (const InterfaceSlot slot : slots) {
    if (slot && slot != origin.interface) {
      interfaces_.Send(*slot, kAllNeighbours, packet.bytes, true);
    }
  }
}

ResultCode Router::RouterDeliver(RouterInstance& instance, const Packet& packet,
                                 const Origin& origin, int32_t level) {
  const RouterPacketHeader& header = packet.header;
  const auto [payload, leading_value] = SplitLeadingValue(packet);
  if (IsAddressService(header.protocol)) {
    ServeAddresses(instance, header.protocol, payload, origin);
    return ERR_OK;
  }
  const RouterProtocolHandler handler = handlers_[header.protocol];
  if (handler == nullptr) return ERR_NO_PROTOCOL_HANDLER;
  const int32_t type = header.relative ? PEER_ADDRESS_RELATIVE : PEER_ADDRESS_ABSOLUTE;
  return handler(&instance, header.protocol,
                 {type, -level, header.sender.word_count, header.sender.words.data()},
                 {type, level, header.receiver.word_count, header.receiver.words.data()},
                 payload.data(), static_cast<uint32_t>(payload.size()), header.tag, leading_value);
}

}  // namespace obrinda::router
