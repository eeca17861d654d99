// The router's packets, and what the name service, the address service and the opening and closing
// of channels put into them.
#pragma once

#include "tests/peers/common/packing.h"
#include "tests/peers/v3/address.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::peers::v3::network {

inline constexpr size_t kLongestPacket = 512;

enum Protocol : uint8_t {
  kAskAddress = 1,
  kTellAddress = 2,
  kAskName = 3,
  kTellName = 4,
  kChannels = 0x40,
};

// The first byte of a payload of kChannels.
enum Package : uint8_t {
  kData = 1,
  kAcknowledge = 2,
  kAlive = 3,
  kOpened = 0x83,
  kClosed = 0x84,
  kOpen = 0xC3,
  kClose = 0xC4,
};

inline constexpr uint16_t kFindName = 0xC201;
inline constexpr uint16_t kFindAny = 0xC202;
inline constexpr uint16_t kNameVersion = 0x0103;
inline constexpr uint16_t kMetaVersion = 0x0101;
inline constexpr size_t kMetaHeaderSize = 8;

struct Packet {
  uint8_t protocol = 0;
  bool relative = false;
  bool has_message_id = false;
  // As the protocols above send it: priority 1, and no values of their own in the header.
  bool ordinary = false;
  Address receiver;
  Address sender;
  OctetView payload;
};

// Throws Malformed.
Packet ReadPacket(OctetView octets);
// As it looks once it has left its sender.
void WritePacket(Octets& packet, Protocol protocol, const Address& receiver, const Address& sender,
                 OctetView payload);
size_t LongestPayload(size_t address_words);

// A link's address, right-aligned in words.
Address AddressOnLink(OctetView link_address);

// The whole packet, to all nodes of a subnet with addresses of so many bits.
Octets AddressNotification(const Address& parent, uint8_t subnet, uint32_t address_bits);

struct NameReply {
  uint16_t version = 0;
  uint32_t request_id = 0;
  const Address& address;
  const Address& parent;
  const Identity& identity;
};

Octets WriteNameReply(const NameReply& reply);

// Checks the header, and answers what follows it. Throws Malformed.
Unpacker ReadMeta(OctetView package);
Octets WriteMeta(Package type, uint16_t version, OctetView content);

}  // namespace obrinda::peers::v3::network
