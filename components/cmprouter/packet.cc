#include "components/cmprouter/packet.h"

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::router {
namespace {

constexpr uint8_t kMagic = 0xC5;
constexpr uint8_t kShortHeaderWords = 3;
constexpr uint8_t kHeaderWordsWithId = 4;
constexpr size_t kPayloadAlignment = 4;

// The second byte.
constexpr size_t kHopsPosition = 1;
constexpr uint8_t kHeaderWordsMask = 0x07;
constexpr int kHopsShift = 3;

// The third.
constexpr uint8_t kRelativeFlag = 0x10;
constexpr uint8_t kLeadingValueFlag = 0x20;
constexpr int kPriorityShift = 6;

// The sixth.
constexpr uint8_t kReceiverWordsMask = 0x0F;
constexpr int kSenderWordsShift = 4;

constexpr uint16_t kLeadingValueMissing = 1;

constexpr uint8_t kNotificationFormat = 1;
constexpr uint8_t kFreeBitsValid = 1;
constexpr uint8_t kPrefixRoom = sizeof AddressNotification::prefix;
constexpr size_t kParentRoom = 2 * kMaxAddressWords;

uint8_t HopsByte(int32_t hops_or_level, uint8_t header_words) {
  return static_cast<uint8_t>(hops_or_level << kHopsShift | header_words);
}

}  // namespace

void Packet::SetHopsOrLevel(int32_t value) {
  header.hops_or_level = value;
  bytes[kHopsPosition] = HopsByte(value, bytes[kHopsPosition] & kHeaderWordsMask);
}

std::optional<Packet> DecodePacket(ByteSpan bytes) {
  ByteReader in(bytes, ByteOrder::kBig);
  const uint8_t magic = in.U8();
  const uint8_t hops = in.U8();
  const uint8_t flags = in.U8();
  const size_t header_words = hops & kHeaderWordsMask;
  if (magic != kMagic || header_words < kShortHeaderWords) return std::nullopt;

  RouterPacketHeader header;
  header.relative = (flags & kRelativeFlag) != 0;
  header.hops_or_level =
      (header.relative ? int32_t{static_cast<int8_t>(hops)} : hops) >> kHopsShift;
  header.has_leading_value = (flags & kLeadingValueFlag) != 0;
  header.priority = flags >> kPriorityShift;
  header.protocol = in.U8();
  header.tag = in.U8();
  const uint8_t word_counts = in.U8();
  if (header_words == kHeaderWordsWithId) header.message_id = in.U16();
  in.Seek(2 * header_words);
  header.receiver = NodeAddress::FromBytes(in.Bytes(2 * (word_counts & kReceiverWordsMask)));
  header.sender = NodeAddress::FromBytes(in.Bytes(2 * (word_counts >> kSenderWordsShift)));
  in.AlignTo(kPayloadAlignment);
  if (!in.ok()) return std::nullopt;
  return Packet{header, bytes, in.Rest()};
}

std::optional<Packet> EncodePacket(const RouterPacketHeader& header, ByteView payload,
                                   PacketBuffer& buffer) {
  if (std::max(header.receiver.word_count, header.sender.word_count) > kMaxAddressWords) {
    return std::nullopt;
  }
  ByteWriter out(buffer, ByteOrder::kBig);
  out.U8(kMagic);
  out.U8(
      HopsByte(header.hops_or_level, header.message_id ? kHeaderWordsWithId : kShortHeaderWords));
  out.U8(header.priority << kPriorityShift | (header.relative ? kRelativeFlag : 0) |
         (header.has_leading_value ? kLeadingValueFlag : 0));
  out.U8(header.protocol).U8(header.tag);
  out.U8(header.sender.word_count << kSenderWordsShift | header.receiver.word_count);
  if (header.message_id) out.U16(*header.message_id);
  out.Bytes(header.receiver.bytes()).Bytes(header.sender.bytes()).AlignTo(kPayloadAlignment);
  out.Bytes(payload);
  if (!out.ok()) return std::nullopt;
  return Packet{header, ByteSpan(buffer).first(out.size()), out.written().last(payload.size())};
}

uint64_t PayloadOffset(uint64_t address_words) {
  const uint64_t words = kShortHeaderWords + address_words;
  return 2 * (words + words % 2);
}

HandlerPayload SplitLeadingValue(const Packet& packet) {
  if (!packet.header.has_leading_value) return {packet.payload};
  ByteReader in(packet.payload);
  const uint16_t value = in.U16();
  if (!in.ok()) return {packet.payload.first(0), kLeadingValueMissing};
  return {in.Rest(), value};
}

NotificationBytes EncodeNotification(const AddressNotification& notification) {
  NotificationBytes bytes{};
  const ByteView parent = notification.parent.bytes();
  ByteWriter out(bytes);
  out.U8(kNotificationFormat).U8(kFreeBitsValid).U8(kPrefixRoom).U8(notification.parent.word_count);
  out.Bytes(parent).Zeros(kParentRoom - parent.size());
  out.Bytes(notification.prefix).U8(notification.prefix_bits).U8(notification.free_bits);
  return bytes;
}

std::optional<AddressNotification> DecodeNotification(ByteView payload) {
  ByteReader in = ByteReader(payload).Record(sizeof(NotificationBytes));
  const uint8_t format = in.U8();
  const bool has_free_bits = in.U8() != 0;
  in.Skip(sizeof kPrefixRoom);
  const size_t parent_size = 2 * in.U8();
  if (!in.ok() || format != kNotificationFormat || parent_size > kParentRoom) return std::nullopt;

  AddressNotification notification;
  notification.parent = NodeAddress::FromBytes(in.Bytes(kParentRoom).first(parent_size));
  std::ranges::copy(in.Bytes(kPrefixRoom), notification.prefix.begin());
  notification.prefix_bits = in.U8();
  notification.free_bits = has_free_bits ? in.U8() : 0;
  if (notification.prefix_bits > 8 * kPrefixRoom) return std::nullopt;
  return notification;
}

}  // namespace obrinda::router
