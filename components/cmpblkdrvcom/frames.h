// The escaped frames in which everything travels on a serial line.
#pragma once

#include <array>
#include <optional>

#include "support/bytes.h"

namespace obrinda::serial {

inline constexpr size_t kMaxPacketSize = 512;
inline constexpr size_t kCrcSize = 2;
inline constexpr size_t kMaxContentSize = kMaxPacketSize + kCrcSize;

enum class FrameKind : uint8_t { kData, kAddress, kToken };

// One frame as it goes onto the line, or none.
class OutgoingFrame {
 public:
  // At most kMaxPacketSize bytes. All but address frames get their CRC.
  void Set(FrameKind kind, ByteView content);
  void Clear() { size_ = 0; }

  bool empty() const { return size_ == 0; }
  ByteView bytes() const { return ByteView(bytes_).first(size_); }

 private:
  void PutEscaped(ByteView content);
  void PutMark(char mark);

  // Every byte escaped, between two marks.
  std::array<uint8_t, 2 * (kMaxContentSize + 2)> bytes_;
  size_t size_ = 0;
};

struct Frame {
  FrameKind kind;
  ByteSpan content;  // Unescaped, with its CRC.

  bool HasGoodCrc() const;
  // Only for a frame with a good one.
  ByteSpan WithoutCrc() const { return content.first(content.size() - kCrcSize); }
};

// Finds the frames in what the line delivers, whatever noise lies between or in them.
class FrameReader {
 public:
  // The frame that this byte ends; it stays until the next byte.
  std::optional<Frame> Take(uint8_t byte);

 private:
  std::optional<Frame> TakeEscaped(uint8_t code);
  void Store(uint8_t byte);

  std::optional<FrameKind> open_;
  bool escaped_ = false;
  std::array<uint8_t, kMaxContentSize> content_;
  size_t size_ = 0;
};

uint16_t CrcOf(ByteView bytes);

}  // namespace obrinda::serial
