#include "components/cmprouter/parallel.h"

#include "support/byte_writer.h"

namespace obrinda::router {
namespace {

constexpr uint32_t kUsualBase = 8;

// Whether the addresses on its main network leave no room for a subnet's number in their first
// word.
bool NeedsExtraWord(const RouterInstance& instance) {
  if (instance.knows_parent()) return instance.parent_free_bits < kPrefixBits;
  return (instance.main_address_bits - 1) % 16 + 1 > 16 - kPrefixBits;
}

std::optional<NodeAddress> ReceiverFor(const RouterInstance& to, const RouterInstance& from,
                                       const NodeAddress& receiver) {
  if (receiver.word_count == 0) return receiver;
  const bool extra_word = NeedsExtraWord(to);
  const uint32_t dropped = from.address.word_count + (extra_word ? 1 : 0);
  // With no word left it would turn into a broadcast.
  if (receiver.word_count <= dropped) return std::nullopt;
  NodeAddress rest = NodeAddress::FromBytes(WordsFrom(receiver, dropped));
  if (!extra_word) rest.room().front() -= SubnetPrefix(SubnetOf(rest.bytes()));
  return rest;
}

std::optional<NodeAddress> SenderFor(const RouterInstance& to, const RouterInstance& from,
                                     uint32_t subnet, const NodeAddress& sender) {
  NodeAddress address;
  ByteWriter out(address.room());
  const size_t subnet_position = out.Bytes(to.address.bytes()).size();
  if (NeedsExtraWord(from)) out.U16(0);
  out.Bytes(sender.bytes());
  if (!out.ok() || out.size() == subnet_position) return std::nullopt;
  address.room()[subnet_position] |= SubnetPrefix(subnet);
  address.word_count = static_cast<uint32_t>(out.size() / 2);
  return address;
}

}  // namespace

std::optional<uint32_t> ParallelBase(std::span<const RouterInstance> instances) {
  uint32_t subnets = 0;
  for (const RouterInstance& instance : instances) {
    subnets = std::max(subnets, instance.subnet_count);
  }
  if (subnets + instances.size() > kMaxSubnets) return std::nullopt;
  return subnets <= kUsualBase && kUsualBase + instances.size() <= kMaxSubnets ? kUsualBase
                                                                               : subnets;
}

std::optional<Packet> RewriteFor(const RouterInstance& to, const RouterInstance& from,
                                 uint32_t base, const Packet& packet, PacketBuffer& buffer) {
  const uint32_t subnet = base + from.index;
  if (packet.header.relative || subnet >= kMaxSubnets) return std::nullopt;
  const auto receiver = ReceiverFor(to, from, packet.header.receiver);
  const auto sender = SenderFor(to, from, subnet, packet.header.sender);
  if (!receiver || !sender) return std::nullopt;
  RouterPacketHeader header = packet.header;
  header.receiver = *receiver;
  header.sender = *sender;
  return EncodePacket(header, packet.payload, buffer);
}

}  // namespace obrinda::router
