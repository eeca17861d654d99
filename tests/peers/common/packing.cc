#include "tests/peers/common/packing.h"

#include <cstdio>

namespace obrinda::peers {

Packer& Packer::Raw(OctetView octets) {
  out_.insert(out_.end(), octets.begin(), octets.end());
  return *this;
}

Packer& Packer::Fill(size_t count, uint8_t value) {
  out_.resize(out_.size() + count, value);
  return *this;
}

Packer& Packer::WideText(std::string_view text) {
  for (const char character : text) U8(character).U8(0);
  return Fill(2);
}

void Unpacker::Zeros(size_t count) {
  for (const uint8_t octet : Raw(count)) Require(octet == 0, "a fill byte is not zero");
}

std::string Unpacker::Text() {
  const auto end = std::ranges::find(in_, 0);
  Require(end != in_.end(), "a text lacks its NUL");
  std::string text(in_.begin(), end);
  Raw(text.size() + 1);
  return text;
}

std::string Unpacker::WideText() {
  std::string text;
  for (;;) {
    const OctetView character = Raw(2);
    if (character[0] == 0 && character[1] == 0) return text;
    text += character[1] == 0 ? static_cast<char>(character[0]) : '?';
  }
}

void Unpacker::End(size_t most_fill) {
  Require(remaining() <= most_fill, "bytes are left over");
  Zeros(remaining());
}

std::string HexNumber(uint32_t value) {
  std::array<char, sizeof "0xFFFFFFFF"> text;
  std::snprintf(text.data(), text.size(), "0x%X", value);
  return text.data();
}

}  // namespace obrinda::peers
