#include "tests/peers/v3/tags.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint16_t kReplyBit = 0x80;
constexpr size_t kContentSizeAt = 12;
constexpr uint8_t kMoreFollows = 0x80;
constexpr uint8_t kSevenBits = 0x7F;

uint32_t VariableNumber(Unpacker& in) {
  uint64_t value = 0;
  for (int shift = 0;; shift = std::min(shift + 7, 35)) {
    const uint8_t octet = in.U8();
    value |= static_cast<uint64_t>(octet & kSevenBits) << shift;
    Require(value <= UINT32_MAX, "a tag's id or length has more than 32 bits");
    if ((octet & kMoreFollows) == 0) return static_cast<uint32_t>(value);
  }
}

}  // namespace

ReplyWriter::ReplyWriter(Octets& out, std::endian order, uint32_t service, uint32_t session)
    : Packer(out, order) {
  out.clear();
  U16(kProtocolId).U16(kHeaderSize - 4).U16(service >> 16 | kReplyBit).U16(service);
  U32(session).U32(0).U32(0);
}

ReplyWriter& ReplyWriter::Open(uint32_t id, Start start) {
  for (; id > kSevenBits; id >>= 7) U8(id | kMoreFollows);
  U8(id);
  const size_t length_at = size();
  Fill(1 + (start + 3 - length_at % 4) % 4);
  open_.at(depth_++) = {length_at, size()};
  return *this;
}

void ReplyWriter::Close() {
  Align(4);
  auto [at, content_at] = open_.at(--depth_);
  uint64_t length = size() - content_at;
  if (length >> 7 * (content_at - at) != 0) {
    // Four bytes more keep the content where it is, modulo 4.
    message().insert(message().begin() + content_at, 4, 0);
    content_at += 4;
  }
  for (; at != content_at; ++at, length >>= 7) {
    message()[at] = (length & kSevenBits) | (at + 1 == content_at ? 0 : kMoreFollows);
  }
}

void ReplyWriter::U16Tag(uint32_t id, uint16_t value) {
  Open(id, kAt2).U16(value);
  Close();
}

void ReplyWriter::U32Tag(uint32_t id, uint32_t value) {
  Open(id).U32(value);
  Close();
}

void ReplyWriter::TextTag(uint32_t id, std::string_view text) {
  Open(id, kAt2).Text(text);
  Close();
}

void ReplyWriter::Finish() {
  while (depth_ != 0) Close();
  Patch<uint32_t>(kContentSizeAt, size() - kHeaderSize);
}

bool RequestReader::NextIs(uint32_t id) const {
  Unpacker ahead = in_;
  return !empty() && VariableNumber(ahead) == id;
}

Unpacker RequestReader::Data(uint32_t id, Start start) {
  const auto wrong = [id](const char* what) { return Malformed("tag " + HexNumber(id) + what); };
  const size_t before = in_.remaining();
  if (empty() || VariableNumber(in_) != id) throw wrong(" is not where it belongs");
  const uint32_t length = VariableNumber(in_);
  const size_t head = before - in_.remaining();
  if (length > in_.remaining()) throw wrong(" reaches beyond the end");
  if (start != kAnywhere && head % 4 != start) throw wrong(" has its content misaligned");
  if ((head + length) % 4 != 0) throw wrong(" does not end at a 4-byte boundary");
  return Unpacker(in_.Raw(length), in_.order());
}

uint32_t RequestReader::U32(uint32_t id) {
  Unpacker content = Data(id);
  const uint32_t value = content.U32();
  content.End();
  return value;
}

std::string RequestReader::Text(uint32_t id, Start start) {
  Unpacker content = Data(id, start);
  std::string text = content.Text();
  content.End(kMostFill);
  return text;
}

std::string RequestReader::SizedText(uint32_t id) {
  Unpacker content = Data(id, kAt2);
  const uint16_t size = content.U16();
  std::string text = content.Text();
  Require(size == text.size() + 1, "a name's size is not its length with the NUL");
  content.End(kMostFill);
  return text;
}

void RequestReader::End() const {
  if (empty()) return;
  Unpacker ahead = in_;
  throw Malformed("tag " + HexNumber(VariableNumber(ahead)) + " is not expected");
}

}  // namespace obrinda::peers::v3
