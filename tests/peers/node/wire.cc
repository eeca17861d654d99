/*
 * Builds and reads the router's packets and the payloads of the name service, the address service
 * and the opening and closing of channels. The router's words are big-endian and the number fields
 * of the payloads little-endian, but addresses stay big-endian in both. Readers refuse malformed
 * input through Require, while writers expect values that fit their fields.
 */
#include "tests/peers/node/wire.h"

#include "tests/peers/common/crc32.h"

namespace obrinda::peers::v3::network {
namespace {

constexpr uint8_t kMagic = 0xC5;
constexpr uint8_t kHeaderWords = 3;
constexpr uint8_t kHopsLeft = 30;
constexpr uint8_t kRelative = 0x10;
constexpr uint8_t kPriorityOne = 0x40;
constexpr size_t kMostWords = 15;
constexpr uint8_t kPrefixBits = 4;

constexpr uint16_t kFound = 0xC280;
constexpr uint16_t kFirstVersionWithVendor = 0x0102;
constexpr size_t kMetaCrcOffset = 4;

Address ReadWords(Unpacker& in, size_t count) {
  Address address(count);
  for (uint16_t& word : address) word = in.U16();
  return address;
}

void WriteWords(Packer& out, const Address& address) {
  for (const uint16_t word : address) out.Raw(Pack(word, std::endian::big));
}

void WriteHeader(Packer& out, uint8_t hops_or_level, uint8_t flags, Protocol protocol,
                 const Address& receiver, const Address& sender) {
  out.U8(kMagic).U8(hops_or_level << 3 | kHeaderWords).U8(kPriorityOne | flags).U8(protocol).U8(0);
  out.U8(sender.size() << 4 | receiver.size());
  WriteWords(out, receiver);
  WriteWords(out, sender);
  out.Align(4);
}

}  // namespace

Packet ReadPacket(OctetView octets) {
  Require(octets.size() <= kLongestPacket, "a packet is too long");
  Unpacker in(octets, std::endian::big);
  Require(in.U8() == kMagic, "wrong magic number");
  // The low three bits are the header's length in words of 16 bits; a fourth word is the message
  // ID.
  const uint8_t header_words = in.U8() & 7;
  Require(header_words == kHeaderWords || header_words == kHeaderWords + 1, "wrong header length");
  const uint8_t flags = in.U8();
  Packet packet{.protocol = in.U8(),
                .relative = (flags & kRelative) != 0,
                .has_message_id = header_words > kHeaderWords};
  packet.ordinary = in.U8() == 0 && (flags & ~kRelative) == kPriorityOne;
  const uint8_t counts = in.U8();
  if (packet.has_message_id) in.U16();
  packet.receiver = ReadWords(in, counts & 0x0F);
  packet.sender = ReadWords(in, counts >> 4);
  // What has been read is a whole number of 16-bit words, so the remainder is 0 or 2, and that is
  // also how much padding is missing: after 14 bytes, 2.
  in.Zeros((octets.size() - in.remaining()) % 4);
  packet.payload = in.Rest();
  return packet;
}

void WritePacket(Octets& packet, Protocol protocol, const Address& receiver, const Address& sender,
                 OctetView payload) {
  packet.clear();
  Packer out(packet);
  WriteHeader(out, kHopsLeft, 0, protocol, receiver, sender);
  out.Raw(payload);
}

size_t LongestPayload(size_t address_words) {
  // Three words of fixed header plus the address words, rounded up to 4 bytes: four address words
  // give 512 - 8 / 2 * 4 = 496.
  return kLongestPacket - (kHeaderWords + address_words + 1) / 2 * 4;
}

Address AddressOnLink(OctetView link_address) {
  // An odd length gets a zero byte in front, so the single byte 05 becomes the word 0005.
  Octets words(link_address.size() % 2);
  Packer(words).Raw(link_address);
  Unpacker in(words, std::endian::big);
  return ReadWords(in, words.size() / 2);
}

Octets AddressNotification(const Address& parent, uint8_t subnet, uint32_t address_bits) {
  // Enough words for the address and the subnet's 4 bits, rounded up: 26 bits give (26 + 4 + 15) /
  // 16 = 2. The first then reads 2FFF for subnet 2.
  Address everybody((address_bits + kPrefixBits + 15) / 16, UINT16_MAX);
  everybody.front() = subnet << 12 | UINT16_MAX >> kPrefixBits;
  Octets packet;
  Packer out(packet);
  // On its way down the level has grown to the length of the address.
  WriteHeader(out, everybody.size(), kRelative, kTellAddress, everybody, {});
  out.U8(1).U8(1).U8(4).U8(parent.size());
  WriteWords(out, parent);
  // The parent has a fixed place of 15 words, so a parent of two words is followed by 26 bytes of
  // filling.
  out.Fill(2 * (kMostWords - parent.size())).U8(subnet << 4).Fill(3).U8(kPrefixBits).Fill(3);
  return packet;
}

Octets WriteNameReply(const NameReply& reply) {
  const Identity& identity = reply.identity;
  const bool with_vendor = reply.version >= kFirstVersionWithVendor;
  Octets payload;
  Packer out(payload);
  out.U16(kFound).U16(reply.version).U32(reply.request_id).U16(kChannelsPerNode).U8(0);
  out.U8(reply.version >= kNameVersion ? reply.address.size() - reply.parent.size() : 0);
  // Older versions have four bytes of filling here in place of the vendor fields.
  if (!with_vendor) out.Fill(4);
  out.U16(reply.parent.size()).U16(identity.node_name.size()).U16(identity.device_name.size());
  if (with_vendor) {
    out.U16(identity.vendor_name.size()).U32(identity.type).U32(identity.id).U32(identity.version);
  }
  WriteWords(out, reply.parent);
  out.WideText(identity.node_name).WideText(identity.device_name);
  if (with_vendor) out.WideText(identity.vendor_name);
  return payload;
}

Unpacker ReadMeta(OctetView package) {
  Unpacker in(package);
  const auto type = static_cast<Package>(in.U8());
  in.Zeros(1);
  Require(in.U16() == kMetaVersion, "wrong version of a meta package");
  in.U32();
  // Writes the package anew and compares, which checks the CRC. The copy of in leaves in itself at
  // the content, for the caller.
  Require(std::ranges::equal(package, WriteMeta(type, kMetaVersion, Unpacker(in).Rest())),
          "wrong CRC of a meta package");
  return in;
}

Octets WriteMeta(Package type, uint16_t version, OctetView content) {
  Octets package;
  Packer out(package);
  out.U8(type).U8(0).U16(version).U32(0).Raw(content);
  // The CRC is taken while its own field is still zero.
  out.Patch(kMetaCrcOffset, Crc32(package));
  return package;
}

}  // namespace obrinda::peers::v3::network
