#include "tests/peers/gateway/wire.h"

namespace obrinda::peers::v3::wire {
namespace {

constexpr uint32_t kMagic = 0xB6776A6B;
constexpr uint32_t kLongestPayload = 64 << 20;
constexpr size_t kAddressWords = 15;
constexpr size_t kChannelNameBytes = 42;
constexpr uint16_t kAbsolute = 0;
constexpr uint16_t kRelative = 1;
constexpr uint16_t kWaitingForController = 35;

constexpr GatewayVersion kTellsByteOrder{0, 3};
constexpr GatewayVersion kKnowsRelativeAddresses{0, 4};

// Address words alone have their high byte first.
Address ReadAddress(Unpacker& in) {
  Address address(in.U16());
  Require(address.size() <= kAddressWords, "an address has more than 15 words");
  Unpacker words(in.Raw(2 * kAddressWords), std::endian::big);
  for (uint16_t& word : address) word = words.U16();
  words.Zeros(words.remaining());
  return address;
}

void WriteAddress(Packer& out, Address address) {
  out.U16(address.size());
  address.resize(kAddressWords);
  for (const uint16_t word : address) out.Raw(Pack(word, std::endian::big));
}

void WriteNode(Packer& out, const GatewayNode& node, bool with_vendor) {
  const Identity& identity = node.controller->options().identity;
  const size_t start = out.size();
  out.U32(0).U32(kChannelsPerNode);
  WriteAddress(out, node.address);
  WriteAddress(out, node.parent);
  if (with_vendor) {
    out.U32(identity.type).U32(identity.id).U32(identity.version);
  } else {
    out.U32(identity.id);
  }
  out.U32(identity.node_name.size()).U32(identity.device_name.size());
  if (with_vendor) out.U32(identity.vendor_name.size());
  out.WideText(identity.node_name).WideText(identity.device_name);
  if (with_vendor) out.WideText(identity.vendor_name);
  // The fill shows a client that goes by the names' lengths instead of the record's.
  out.Align(4).Patch<uint32_t>(start, out.size() - start);
}

}  // namespace

RequestHeader ReadRequestHeader(OctetView header) {
  Unpacker in(header);
  Require(in.U32() == kMagic, "a header does not begin with the magic bytes");
  const uint32_t command = in.U16();
  const RequestHeader request{command << 16 | in.U16(), in.U32(), in.U32()};
  Require(request.payload_size <= kLongestPayload, "a payload's length is absurd");
  return request;
}

// The stand-in's network is flat, so a relative address names what the absolute one does.
OpenRequest ReadOpenRequest(Unpacker& in, GatewayVersion version) {
  if (version >= kKnowsRelativeAddresses) {
    const uint16_t type = in.U16();
    Require(type == kAbsolute || type == kRelative, "unknown address type");
    in.U16();
  }
  OpenRequest request{ReadAddress(in), in.U32()};
  Unpacker name(in.Raw(kChannelNameBytes));
  name.WideText();
  name.Zeros(name.remaining());
  in.End();
  return request;
}

std::string ReadNodeName(Unpacker& in) {
  in.Zeros(2);
  std::string name = in.WideText();
  in.Zeros(2);
  in.End();
  return name;
}

void WriteReply(Octets& reply, uint32_t id, ReplyKind kind, uint16_t result, OctetView payload) {
  reply.clear();
  Packer(reply).U32(kMagic).U32(id).U16(kind).U16(result).U32(payload.size()).Raw(payload);
}

Octets OpenedPayload(uint32_t channel_id, uint32_t buffer_size, std::endian order,
                     GatewayVersion version) {
  Octets payload;
  Packer out(payload);
  out.U32(channel_id).U32(buffer_size);
  // What follows the flag means nothing, and must not be read as a part of it.
  if (version >= kTellsByteOrder) out.U8(order == std::endian::big).Fill(3, 0xEE);
  return payload;
}

Octets ProgressPayload(uint32_t done, uint32_t total) {
  Octets payload;
  Packer(payload).U32(done).U32(total).U16(kWaitingForController).Fill(2);
  return payload;
}

Octets NodesPayload(std::span<const GatewayNode> nodes, bool with_vendor) {
  Octets payload;
  Packer out(payload);
  out.U32(nodes.size());
  for (const GatewayNode& node : nodes) WriteNode(out, node, with_vendor);
  return payload;
}

}  // namespace obrinda::peers::v3::wire
