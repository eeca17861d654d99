#include "components/cmprouter/addressing.h"

#include <bit>

namespace obrinda::router {
namespace {

constexpr uint32_t kPrefixShift = 8 - kPrefixBits;
constexpr uint8_t kPrefixMask = 0xF0;

uint32_t UnitsFor(uint64_t bits, uint32_t unit_bits) {
  return static_cast<uint32_t>((bits + unit_bits - 1) / unit_bits);
}

ByteView BytesOf(const NetworkAddress& address) {
  return ByteView(address.bytes).first(std::min<size_t>(address.length, address.bytes.size()));
}

uint32_t TrailingOnes(ByteView number) {
  uint32_t ones = 0;
  for (const uint8_t byte : number) ones = std::countr_one(byte) + (byte == UINT8_MAX ? ones : 0);
  return ones;
}

// Sets the bits of `number` at the end of the address.
void MergeAtEnd(NodeAddress& address, ByteView number) {
  const ByteSpan end = address.room().first(address.bytes().size()).last(number.size());
  std::ranges::transform(end, number, end.begin(), std::bit_or());
}

}  // namespace

LinkLayout LinkLayout::Of(const NetworkInterfaceInfo& info, bool subnet) {
  LinkLayout layout{
      .word_count = UnitsFor(uint64_t{info.address_bits} + (subnet ? kPrefixBits : 0), 16),
      .address_length = info.local_address.length};
  if (subnet && layout.address_length == 2 * layout.word_count) {
    layout.first_byte_mask = kPrefixMask;
  }
  return layout;
}

ResultCode LinkLayout::NeighbourIn(ByteView words, NetworkAddress* neighbour) const {
  if (address_length > neighbour->bytes.size()) return ERR_EXHAUSTED;
  const size_t size = 2 * word_count;
  if (size > words.size() || address_length > size) return ERR_NO_ROUTE;
  *neighbour = {.length = address_length};
  std::ranges::copy(words.first(size).last(address_length), neighbour->bytes.begin());
  neighbour->bytes[0] &= ~first_byte_mask;
  return ERR_OK;
}

ByteView WordsFrom(const NodeAddress& address, uint32_t word) {
  return address.bytes().subspan(2 * word);
}

bool IsBelow(const NodeAddress& address, const NodeAddress& ancestor) {
  return address.word_count > ancestor.word_count &&
         std::ranges::equal(address.bytes().first(ancestor.bytes().size()), ancestor.bytes());
}

uint8_t SubnetPrefix(uint32_t subnet) { return static_cast<uint8_t>(subnet << kPrefixShift); }

uint32_t SubnetOf(ByteView words) { return words.front() >> kPrefixShift; }

bool IsLinkBroadcast(const NetworkAddress& address, uint32_t address_bits) {
  return TrailingOnes(BytesOf(address)) >= address_bits;
}

bool IsLinkBroadcast(const NodeAddress& address, uint32_t address_bits) {
  uint32_t ones = 0;
  for (const uint8_t byte : address.bytes()) ones += std::popcount(byte);
  return ones == address_bits && TrailingOnes(address.bytes()) == address_bits;
}

NodeAddress SubnetBroadcast(uint32_t subnet, const LinkLayout& layout) {
  NodeAddress address{.word_count = layout.word_count};
  address.words.fill(UINT16_MAX);
  address.room().front() = SubnetPrefix(subnet) | static_cast<uint8_t>(~kPrefixMask);
  return address;
}

NodeAddress RootAddress(const NetworkAddress& local) {
  NodeAddress address{.word_count = UnitsFor(BytesOf(local).size(), 2)};
  MergeAtEnd(address, BytesOf(local));
  return address;
}

std::optional<NodeAddress> AddressBelow(const AddressNotification& notification,
                                        const NetworkAddress& local, uint32_t address_bits) {
  const ByteView parent = notification.parent.bytes();
  NodeAddress address = NodeAddress::FromBytes(parent);
  address.word_count += UnitsFor(uint64_t{notification.prefix_bits} + address_bits, 16);
  if (address.word_count > kMaxAddressWords) return std::nullopt;

  std::ranges::copy(ByteView(notification.prefix).first(UnitsFor(notification.prefix_bits, 8)),
                    address.room().subspan(parent.size()).begin());
  const ByteView node = BytesOf(local);
  MergeAtEnd(address, node.last(std::min<size_t>(node.size(), UnitsFor(address_bits, 8))));
  return address;
}

}  // namespace obrinda::router
