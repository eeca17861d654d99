// The address of a node of the V3 network, and the helpers that compare and copy it.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "components/cm/types.h"
#include "obrinda/peer_address.h"
#include "support/bytes.h"

namespace obrinda {

// A packet counts the words of an address in four bits.
inline constexpr uint32_t kMaxAddressWords = 15;

// The address of a node's parent, followed by the words that name the node in the parent's subnet.
struct NodeAddress {
  uint32_t word_count = 0;
  std::array<uint16_t, 16> words{};  // In memory each has its high byte first.

  // Both cut what goes beyond the room.
  static NodeAddress FromBytes(ByteView bytes) {
    NodeAddress address;
    address.word_count = static_cast<uint32_t>(std::min(bytes.size() / 2, address.words.size()));
    std::ranges::copy(bytes.first(address.bytes().size()), address.room().begin());
    return address;
  }
  static NodeAddress FromPeer(const PeerAddress& peer) {
    return FromBytes(AsBytes(peer.words, size_t{2} * peer.word_count));
  }

  // As it travels.
  ByteView bytes() const {
    return AsBytes(words.data(), 2 * std::min<size_t>(word_count, words.size()));
  }
  ByteSpan room() { return {reinterpret_cast<uint8_t*>(words.data()), sizeof words}; }
  // An absolute address that points into this one.
  PeerAddress AsPeer() const { return {PEER_ADDRESS_ABSOLUTE, 0, word_count, words.data()}; }

  bool operator==(const NodeAddress& other) const {
    return word_count == other.word_count && std::ranges::equal(bytes(), other.bytes());
  }
};

// Both answer 1 or 0.
int32_t AddrEquals(NodeAddress first, NodeAddress second);
int32_t AddrEqualsBuffer(NodeAddress address, const uint16_t* words, uint32_t word_count);

// `count` brings the capacity and becomes the word count. ERR_PARAMETER when that is too small.
ResultCode CopyAddrToBuffer(uint16_t* destination, uint32_t* count, const uint16_t* words,
                            uint32_t word_count);

// For log lines: "0001:210a".
std::string AddressText(const NodeAddress& address);

}  // namespace obrinda
