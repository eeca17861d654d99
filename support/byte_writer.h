// The cursor through which messages and files are put together.
#pragma once

#include <algorithm>

#include "support/byte_order.h"
#include "support/bytes.h"

namespace obrinda {

// Fills a fixed buffer, or appends to a vector. A write that does not fit is dropped with all that
// follow it, so an encoder asks ok() once. Positions count from the start of the buffer or vector.
class ByteWriter {
 public:
  explicit ByteWriter(ByteSpan buffer, ByteOrder order = ByteOrder::kLittle)
      : buffer_(buffer), order_(order) {}
  explicit ByteWriter(ByteVector* growing, ByteOrder order = ByteOrder::kLittle)
      : growing_(growing), buffer_(*growing), size_(growing->size()), order_(order) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  ByteView written() const { return buffer_.first(size_); }
  ByteOrder order() const { return order_; }

  template <std::integral T>
  ByteWriter& Number(T value, ByteOrder order) {
    if (const ByteSpan field = Claim(sizeof value); ok_) Store(field.data(), value, order);
    return *this;
  }
  ByteWriter& U8(uint8_t value) { return Number(value, order_); }
  ByteWriter& U16(uint16_t value) { return Number(value, order_); }
  ByteWriter& U32(uint32_t value) { return Number(value, order_); }
  ByteWriter& U64(uint64_t value) { return Number(value, order_); }
  ByteWriter& I32(int32_t value) { return Number(value, order_); }

  ByteWriter& Bytes(ByteView bytes) {
    if (const ByteSpan field = Claim(bytes.size()); ok_) std::ranges::copy(bytes, field.begin());
    return *this;
  }
  ByteWriter& Text(std::string_view text) { return Bytes(AsBytes(text)); }
  ByteWriter& TerminatedText(std::string_view text) { return Text(text).U8(0); }
  ByteWriter& WideText(std::u16string_view text) {
    for (const char16_t character : text) U16(character);
    return *this;
  }
  ByteWriter& Zeros(size_t count) {
    std::ranges::fill(Claim(count), 0);
    return *this;
  }
  ByteWriter& AlignTo(size_t multiple) { return Zeros(RoundUp(size_, multiple) - size_); }

  // Overwrites a field that was written before its value was known, such as a length.
  template <std::integral T>
  void Patch(size_t position, T value) {
    ok_ = ok_ && position <= size_ && sizeof value <= size_ - position;
    if (ok_) Store(&buffer_[position], value, order_);
  }

 private:
  ByteSpan Claim(size_t size) {
    if (growing_ != nullptr && ok_) {
      growing_->resize(size_ + size);
      buffer_ = *growing_;
    }
    ok_ = ok_ && size <= buffer_.size() - size_;
    if (!ok_) return {};
    size_ += size;
    return buffer_.subspan(size_ - size, size);
  }

  ByteVector* growing_ = nullptr;
  ByteSpan buffer_;
  size_t size_ = 0;
  ByteOrder order_;
  bool ok_ = true;
};

}  // namespace obrinda
