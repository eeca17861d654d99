// Numbers in a stated byte order, at any alignment.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace obrinda {

enum class ByteOrder : uint8_t { kLittle, kBig };

inline constexpr ByteOrder kHostOrder =
    std::endian::native == std::endian::little ? ByteOrder::kLittle : ByteOrder::kBig;

template <std::integral T>
constexpr T SwapBytes(T value) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
  return value;
}

template <std::integral T>
T Load(const void* from, ByteOrder order = ByteOrder::kLittle) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return order == kHostOrder ? value : SwapBytes(value);
}

template <std::integral T>
void Store(void* to, T value, ByteOrder order = ByteOrder::kLittle) {
  if (order != kHostOrder) value = SwapBytes(value);
  std::memcpy(to, &value, sizeof value);
}

}  // namespace obrinda
