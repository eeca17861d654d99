// The arithmetic between node addresses and the network addresses of a link.
#pragma once

#include "components/cmprouter/packet.h"

namespace obrinda::router {

// The number of a subnet takes the highest bits of the words that follow its router's address.
inline constexpr uint32_t kPrefixBits = 4;
inline constexpr uint32_t kMaxSubnets = 15;

// How a link's node numbers lie in the words of a node address.
struct LinkLayout {
  static LinkLayout Of(const NetworkInterfaceInfo& info, bool subnet);

  // The neighbour that the first of these words name. ERR_NO_ROUTE when they end too early.
  ResultCode NeighbourIn(ByteView words, NetworkAddress* neighbour) const;

  uint32_t word_count = 0;
  uint32_t address_length = 0;  // The last bytes of those words.
  uint8_t first_byte_mask = 0;  // The bits of the first of them that belong to the subnet's number.
};

// The address from that word on, which it must have.
ByteView WordsFrom(const NodeAddress& address, uint32_t word);
bool IsBelow(const NodeAddress& address, const NodeAddress& ancestor);

uint8_t SubnetPrefix(uint32_t subnet);
// Of words that are not empty.
uint32_t SubnetOf(ByteView words);

// Whether the lowest bits of a number are all ones, which stands for all nodes of a link.
bool IsLinkBroadcast(const NetworkAddress& address, uint32_t address_bits);
// The same, and all its other bits are zero.
bool IsLinkBroadcast(const NodeAddress& address, uint32_t address_bits);
// All nodes of a subnet, relative to its router.
NodeAddress SubnetBroadcast(uint32_t subnet, const LinkLayout& layout);

// The address of a node that knows no parent.
NodeAddress RootAddress(const NetworkAddress& local);
// The address of a node below the parent. Empty when it would have too many words.
std::optional<NodeAddress> AddressBelow(const AddressNotification& notification,
                                        const NetworkAddress& local, uint32_t address_bits);

}  // namespace obrinda::router
