// The router's packets and the address service's notification, as they travel.
#pragma once

#include <optional>

#include "components/cmprouter/cmprouter.h"

namespace obrinda::router {

inline constexpr int32_t kMaxHops = 31;

struct RouterPacketHeader {
  bool relative = false;
  // The hops that are left; of a relative packet, the receiver's level.
  int32_t hops_or_level = kMaxHops;
  bool has_leading_value = false;
  uint8_t priority = kNormalPriority;
  uint8_t protocol = 0;
  uint8_t tag = 0;
  std::optional<uint16_t> message_id;
  NodeAddress receiver;
  NodeAddress sender;
};

struct Packet {
  RouterPacketHeader header;
  ByteSpan bytes;    // The whole of it.
  ByteView payload;  // Within the bytes, the leading value included.

  // Changes the header and the bytes alike.
  void SetHopsOrLevel(int32_t value);
};

using PacketBuffer = std::array<uint8_t, kMaxPacketSize>;

// Empty unless header, addresses and padding lie wholly inside the bytes.
std::optional<Packet> DecodePacket(ByteSpan bytes);
// Empty when the packet does not fit the buffer, or an address has too many words.
std::optional<Packet> EncodePacket(const RouterPacketHeader& header, ByteView payload,
                                   PacketBuffer& buffer);
// Of a packet without message id whose two addresses have so many words in all.
uint64_t PayloadOffset(uint64_t address_words);

// What a protocol handler gets of a packet's payload.
struct HandlerPayload {
  ByteView bytes;
  uint16_t leading_value = 0;
};

HandlerPayload SplitLeadingValue(const Packet& packet);

// Tells the nodes of a subnet the address of their parent, and their subnet's number below it.
struct AddressNotification {
  NodeAddress parent;
  std::array<uint8_t, 4> prefix{};
  uint8_t prefix_bits = 0;
  uint8_t free_bits = 0;
};

using NotificationBytes = std::array<uint8_t, 42>;

NotificationBytes EncodeNotification(const AddressNotification& notification);
// Empty for another format, and when the word count or the prefix bits exceed their room.
std::optional<AddressNotification> DecodeNotification(ByteView payload);

}  // namespace obrinda::router
