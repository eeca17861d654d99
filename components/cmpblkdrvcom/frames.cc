/*
 * Turns contents into escaped frames and finds such frames again in a stream of bytes. A '#'
 * announces a code: a mark that begins or ends a frame, or the substitute for a byte that may not
 * travel as it is. Since escaped content holds no '#' of its own, the reader can pick up at the
 * next begin mark after noise.
 */
#include "components/cmpblkdrvcom/frames.h"

#include <algorithm>
#include <utility>

#include "components/cmpchecksum/cmpchecksum.h"
#include "support/byte_order.h"

namespace obrinda::serial {
namespace {

constexpr uint8_t kEscape = '#';

// In the order of the frame kinds.
constexpr std::string_view kBeginMarks = "<HT";
constexpr std::string_view kEndMarks = ">ht";

// XON and XOFF must not appear on the line either.
constexpr std::string_view kEscapedBytes = "\x11\x13#";
constexpr std::string_view kEscapeCodes = "12_";

}  // namespace

uint16_t CrcOf(ByteView bytes) {
  return CRC16Finish(CRC16Update(CRC16Init(), bytes.data(), bytes.size()));
}

void OutgoingFrame::Set(FrameKind kind, ByteView content) {
  Clear();
  PutMark(kBeginMarks[static_cast<size_t>(kind)]);
  PutEscaped(content);
  if (kind != FrameKind::kAddress) {
    std::array<uint8_t, kCrcSize> crc;
    obrinda::Store(crc.data(), CrcOf(content), ByteOrder::kBig);
    PutEscaped(crc);
  }
  PutMark(kEndMarks[static_cast<size_t>(kind)]);
}

void OutgoingFrame::PutEscaped(ByteView content) {
  for (const uint8_t byte : content) {
    // A '#' becomes '#_' and 0x11 becomes '#1', so content can grow to twice its size.
    const size_t index = kEscapedBytes.find(static_cast<char>(byte));
    if (index != kEscapedBytes.npos) {
      PutMark(kEscapeCodes[index]);
    } else {
      bytes_[size_++] = byte;
    }
  }
}

void OutgoingFrame::PutMark(char mark) {
  bytes_[size_++] = kEscape;
  bytes_[size_++] = mark;
}

bool Frame::HasGoodCrc() const {
  return content.size() >= kCrcSize &&
         CrcOf(WithoutCrc()) == Load<uint16_t>(content.last(kCrcSize).data(), ByteOrder::kBig);
}

std::optional<Frame> FrameReader::Take(uint8_t byte) {
  // A '#' right after a '#' is taken as a code and also begins a new escape, so a frame is found
  // even when the noise before it ends in '#'.
  if (std::exchange(escaped_, byte == kEscape)) return TakeEscaped(byte);
  if (!escaped_) Store(byte);
  return std::nullopt;
}

std::optional<Frame> FrameReader::TakeEscaped(uint8_t code) {
  const auto mark = static_cast<char>(code);
  if (const size_t index = kEscapeCodes.find(mark); index != kEscapeCodes.npos) {
    Store(kEscapedBytes[index]);
    return std::nullopt;
  }
  // A code that is no substitute closes the open frame, so a begin mark inside a frame drops what
  // was collected.
  const std::optional<FrameKind> was_open = std::exchange(open_, std::nullopt);
  if (const size_t kind = kBeginMarks.find(mark); kind != kBeginMarks.npos) {
    open_ = static_cast<FrameKind>(kind);
    size_ = 0;
  }
  if (!was_open || kEndMarks.find(mark) == kEndMarks.npos) return std::nullopt;
  return Frame{*was_open, ByteSpan(content_).first(size_)};
}

void FrameReader::Store(uint8_t byte) {
  // Content of 514 bytes just fits; one more drops the frame, and the rest is ignored until the
  // next begin mark.
  if (size_ == content_.size()) open_.reset();
  if (open_) content_[size_++] = byte;
}

}  // namespace obrinda::serial
