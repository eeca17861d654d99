// Putting numbers and texts into a message, and taking them out of one.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace obrinda::peers {

using Octets = std::vector<uint8_t>;
using OctetView = std::span<const uint8_t>;

// What is wrong with a request. It ends up among the peer's complaints.
class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void Require(bool condition, const char* otherwise) {
  if (!condition) throw Malformed(otherwise);
}

inline OctetView AsOctets(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

template <typename T>
std::array<uint8_t, sizeof(T)> Pack(T value, std::endian order) {
  auto octets = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
  if (order != std::endian::native) std::ranges::reverse(octets);
  return octets;
}

// Appends to a message that the caller owns.
class Packer {
 public:
  explicit Packer(Octets& out, std::endian order = std::endian::little)
      : out_(out), order_(order) {}

  size_t size() const { return out_.size(); }
  std::endian order() const { return order_; }
  Octets& message() { return out_; }

  Packer& U8(uint8_t value) { return Fill(1, value); }
  Packer& U16(uint16_t value) { return Raw(Pack(value, order_)); }
  Packer& U32(uint32_t value) { return Raw(Pack(value, order_)); }
  Packer& Raw(OctetView octets);
  Packer& Fill(size_t count, uint8_t value = 0);
  // Zeros up to a boundary, counted from the start of the message.
  Packer& Align(size_t boundary) { return Fill((boundary - size() % boundary) % boundary); }
  // Both with their NUL. A wide text has its low bytes first in either byte order.
  Packer& Text(std::string_view text) { return Raw(AsOctets(text)).U8(0); }
  Packer& WideText(std::string_view text);

  template <typename T>
  void Patch(size_t offset, T value) {
    std::ranges::copy(Pack(value, order_), out_.data() + offset);
  }

 private:
  Octets& out_;
  std::endian order_;
};

// Throws Malformed where the bytes are not what is asked for.
class Unpacker {
 public:
  explicit Unpacker(OctetView in, std::endian order = std::endian::little)
      : in_(in), order_(order) {}

  bool empty() const { return in_.empty(); }
  size_t remaining() const { return in_.size(); }
  std::endian order() const { return order_; }

  template <typename T>
  T Number() {
    std::array<uint8_t, sizeof(T)> octets;
    std::ranges::copy(Raw(sizeof(T)), octets.begin());
    if (order_ != std::endian::native) std::ranges::reverse(octets);
    return std::bit_cast<T>(octets);
  }
  uint8_t U8() { return Number<uint8_t>(); }
  uint16_t U16() { return Number<uint16_t>(); }
  uint32_t U32() { return Number<uint32_t>(); }
  OctetView Raw(size_t count) {
    Require(count <= in_.size(), "a field reaches beyond the end");
    const OctetView field = in_.first(count);
    in_ = in_.subspan(count);
    return field;
  }
  OctetView Rest() { return Raw(remaining()); }
  void Zeros(size_t count);
  // Both up to their NUL, which is taken too. A wide character beyond 255 becomes '?'.
  std::string Text();
  std::string WideText();
  // Nothing may be left but so many zero bytes.
  void End(size_t most_fill = 0);

 private:
  OctetView in_;
  std::endian order_;
};

// Such as "0x1F".
std::string HexNumber(uint32_t value);

}  // namespace obrinda::peers
