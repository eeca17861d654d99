// The names under which runs of bytes are passed around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace obrinda {

using ByteView = std::span<const uint8_t>;
using ByteSpan = std::span<uint8_t>;
using ByteVector = std::vector<uint8_t>;

inline ByteView AsBytes(const void* data, size_t size) {
  return {static_cast<const uint8_t*>(data), size};
}

inline ByteView AsBytes(std::string_view text) { return AsBytes(text.data(), text.size()); }

inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr size_t RoundUp(size_t size, size_t multiple) {
  return (size + multiple - 1) / multiple * multiple;
}

}  // namespace obrinda
