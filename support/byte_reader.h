// The bounded cursor through which every byte from a peer, a file or shared memory is read.
#pragma once

#include <string>

#include "support/byte_order.h"
#include "support/bytes.h"

namespace obrinda {

// A read that does not fit yields zero or nothing, and so does every read after it. A decoder
// therefore takes all its fields and asks ok() once.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(ByteView bytes, ByteOrder order = ByteOrder::kLittle)
      : bytes_(bytes), order_(order) {}

  bool ok() const { return ok_; }
  bool empty() const { return remaining() == 0; }
  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  ByteOrder order() const { return order_; }
  void set_order(ByteOrder order) { order_ = order; }

  template <std::integral T>
  T Number(ByteOrder order) {
    const ByteView field = Bytes(sizeof(T));
    return field.empty() ? T{} : Load<T>(field.data(), order);
  }
  uint8_t U8() { return Number<uint8_t>(order_); }
  uint16_t U16() { return Number<uint16_t>(order_); }
  uint32_t U32() { return Number<uint32_t>(order_); }
  uint64_t U64() { return Number<uint64_t>(order_); }
  int32_t I32() { return Number<int32_t>(order_); }

  ByteView Bytes(size_t size) {
    if (!ok_ || size > remaining()) {
      Fail();
      return {};
    }
    position_ += size;
    return bytes_.subspan(position_ - size, size);
  }
  ByteView Rest() { return Bytes(remaining()); }
  void Skip(size_t size) { Bytes(size); }

  // A field of `size` bytes, as far as its first NUL.
  std::string_view Text(size_t size) {
    const std::string_view field = AsText(Bytes(size));
    return field.substr(0, field.find('\0'));
  }

  // A text that must end in a NUL; the NUL is passed over.
  std::string_view TerminatedText() {
    const size_t length = AsText(bytes_.subspan(position_)).find('\0');
    return Text(length == std::string_view::npos ? remaining() + 1 : length + 1);
  }

  // A field of `count` 16-bit characters, as far as its first NUL.
  std::u16string WideText(size_t count) {
    std::u16string text;
    if (!Holds(count, sizeof(char16_t))) return text;
    for (ByteReader field = Record(count * sizeof(char16_t)); !field.empty();) {
      const char16_t character = field.U16();
      if (character == 0) break;
      text += character;
    }
    return text;
  }

  // A cursor over the next `size` bytes alone; failed when they are not all there.
  ByteReader Record(size_t size) {
    ByteReader record(Bytes(size), order_);
    record.ok_ = ok_;
    return record;
  }

  // Fails unless `count` items of at least `item_size` bytes can follow. To be asked before a count
  // from outside sizes an allocation or a loop.
  bool Holds(size_t count, size_t item_size) {
    if (item_size != 0 && count > remaining() / item_size) Fail();
    return ok_;
  }

  void Seek(size_t position) {
    if (!ok_ || position > bytes_.size()) return Fail();
    position_ = position;
  }
  void AlignTo(size_t multiple) { Seek(RoundUp(position_, multiple)); }

  // For a decoder that finds a field which fits but makes no sense.
  void Fail() {
    ok_ = false;
    position_ = bytes_.size();
  }

 private:
  ByteView bytes_;
  size_t position_ = 0;
  ByteOrder order_ = ByteOrder::kLittle;
  bool ok_ = true;
};

}  // namespace obrinda
