#include "components/cmpgwclient/protocol.h"

#include <cstring>

#include "support/byte_writer.h"

namespace obrinda::gw {
namespace {

struct Command {
  uint16_t command;
  uint16_t subcommand;
};

constexpr Command kConnect{1, 1};
constexpr Command kConfirm{1, 2};
constexpr Command kKeepAlive{1, 16};
constexpr Command kOpenChannel{3, 1};
constexpr Command kCloseChannel{3, 2};
constexpr Command kSend{3, 3};
constexpr Command kResolveAll{0x101, 1};
constexpr Command kResolveName{0x101, 2};

constexpr uint32_t kMagic = 0xB6776A6B;
constexpr uint32_t kClientVersion = 1;
constexpr size_t kChannelNameField = 21;

// On the wire it lies between the magic number and the length of the payload.
struct GWMessageHeader {
  Command command;
  uint32_t request_id;
};

// Writes the header, and fills in its length once the payload has been written.
class Message : public ByteWriter {
 public:
  Message(ByteVector* out, GWMessageHeader header) : ByteWriter(out) {
    U32(kMagic).U16(header.command.command).U16(header.command.subcommand);
    U32(header.request_id).U32(0);
    payload_start_ = size();
  }
  ~Message() {
    Patch(payload_start_ - sizeof(uint32_t), static_cast<uint32_t>(size() - payload_start_));
  }

 private:
  size_t payload_start_;
};

AddressWords ReadAddress(ByteReader& in) {
  AddressWords address{.count = in.U16()};
  const ByteView words = in.Bytes(sizeof address.words);
  if (address.count > kMaxAddressWords) in.Fail();
  if (in.ok()) std::memcpy(address.words.data(), words.data(), words.size());
  return address;
}

std::u16string ReadName(ByteReader& in, uint32_t length) {
  std::u16string name = in.WideText(length);
  in.Skip(sizeof(char16_t));
  return name;
}

}  // namespace

void EncodeConnect(ByteVector* out, uint32_t request_id) {
  Message(out, {kConnect, request_id}).U32(kClientVersion);
}

void EncodeConfirm(ByteVector* out, uint32_t request_id) {
  const Message empty(out, {kConfirm, request_id});
}

void EncodeKeepAlive(ByteVector* out, uint32_t request_id) {
  const Message empty(out, {kKeepAlive, request_id});
}

void EncodeResolveAll(ByteVector* out, uint32_t request_id) {
  Message(out, {kResolveAll, request_id}).U8(0);
}

void EncodeResolveName(ByteVector* out, uint32_t request_id, std::u16string_view name) {
  // The name's terminator is followed by another zero word.
  Message(out, {kResolveName, request_id}).U16(0).WideText(name).U16(0).U16(0);
}

void EncodeOpenChannel(ByteVector* out, uint32_t request_id, const GWOpenChannelPayload& payload,
                       GatewayVersion version) {
  std::u16string_view name(payload.params.name, std::size(payload.params.name));
  name = name.substr(0, name.find(u'\0'));

  Message message(out, {kOpenChannel, request_id});
  if (version >= kRelativeAddressVersion) message.U16(payload.address_type).U16(payload.level);
  message.U16(payload.address.count);
  message.Bytes(AsBytes(payload.address.words.data(), sizeof payload.address.words));
  message.U32(payload.params.buffer_size);
  message.WideText(name).Zeros((kChannelNameField - name.size()) * sizeof(char16_t));
}

void EncodeCloseChannel(ByteVector* out, uint32_t request_id, GWChannelId channel) {
  Message(out, {kCloseChannel, request_id}).U32(channel);
}

void EncodeSend(ByteVector* out, uint32_t request_id, GWChannelId channel, ByteView data) {
  Message(out, {kSend, request_id}).U32(channel).U32(data.size()).Bytes(data);
}

GWRequestStatus GWRequestStatus::Counted(uint16_t status, uint32_t done, uint32_t total) {
  constexpr uint32_t kFirstScaledTotal = 0x40000000;
  constexpr uint8_t kScale = 3;
  const uint8_t scale = total >= kFirstScaledTotal ? kScale : 0;
  return {status, scale, done >> scale, total >> scale};
}

std::optional<GWReplyHeader> DecodeReplyHeader(ByteView bytes) {
  ByteReader in(bytes);
  in.Skip(sizeof kMagic);  // Gateways put there what they like.
  const GWReplyHeader header{in.U32(), ReplyKind{in.U16()}, in.U16(), in.U32()};
  if (!in.ok()) return std::nullopt;
  return header;
}

std::optional<GatewayVersion> DecodeVersion(ByteView payload) {
  ByteReader in(payload);
  const GatewayVersion version{in.U16(), in.U16()};
  if (!in.ok() || !in.empty()) return std::nullopt;
  return version;
}

std::optional<GWRequestStatus> DecodeProgress(ByteView payload) {
  ByteReader in(payload);
  GWRequestStatus progress;
  progress.done = in.U32();
  progress.total = in.U32();
  progress.status = in.U16();
  progress.scale = in.U8();
  in.AlignTo(sizeof(uint32_t));
  if (!in.ok()) return std::nullopt;
  return progress;
}

std::optional<OpenedChannel> DecodeOpenedChannel(ByteView payload, GatewayVersion version) {
  ByteReader in(payload);
  OpenedChannel channel{in.U32(), in.U32()};
  if (version >= kByteOrderVersion) channel.motorola = in.U8();
  in.AlignTo(sizeof(uint32_t));
  if (!in.ok() || !in.empty()) return std::nullopt;
  return channel;
}

std::optional<NodeRecord> NodeReader::Next() {
  if (left_ == 0) return std::nullopt;
  --left_;
  const bool wide = layout_ == NodeLayout::kGWNodeInfo2;
  ByteReader in = in_;
  NodeRecord node;
  const uint32_t length = in.U32();
  node.info1 = in.U32();
  node.address = ReadAddress(in);
  node.parent = ReadAddress(in);
  if (wide) node.info3 = in.U32();
  node.info2 = in.U32();
  if (wide) node.info4 = in.U32();
  const uint32_t node_name_length = in.U32();
  const uint32_t device_name_length = in.U32();
  const uint32_t vendor_name_length = wide ? in.U32() : 0;
  if (length < in.position() - in_.position()) in.Fail();

  node.node_name = ReadName(in, node_name_length);
  node.device_name = ReadName(in, device_name_length);
  if (wide) node.vendor_name = ReadName(in, vendor_name_length);

  in_.Skip(length);
  // What would begin inside this record's names is no record.
  if (!in.ok() || in_.position() < in.position()) left_ = 0;
  if (!in.ok()) return std::nullopt;
  return node;
}

}  // namespace obrinda::gw
