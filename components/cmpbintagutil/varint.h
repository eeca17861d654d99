// The numbers in which tags give their id and length: seven bits a byte, the lowest first, and the
// top bit set in every byte but the last. A number may be padded with bytes that carry nothing.
#pragma once

#include <algorithm>
#include <limits>

#include "components/cm/types.h"
#include "support/bytes.h"

namespace obrinda::btag {

inline constexpr uint32_t kVarintBits = 7;
inline constexpr uint8_t kVarintPayload = 0x7F;
inline constexpr uint8_t kVarintMore = 0x80;
// The width that holds every number.
inline constexpr uint32_t kFullVarintWidth = 5;
inline constexpr uint32_t kMaxVarint = std::numeric_limits<uint32_t>::max();

// The largest number that fits a field.
constexpr uint32_t VarintLimit(uint32_t width) {
  return width >= kFullVarintWidth ? kMaxVarint : (1U << (width * kVarintBits)) - 1;
}

constexpr uint32_t VarintWidth(uint32_t value) {
  uint32_t width = 1;
  while (value > VarintLimit(width)) ++width;
  return width;
}

// Fills the whole field.
inline void EncodeVarint(uint32_t value, ByteSpan field) {
  for (uint8_t& byte : field) {
    byte = (value & kVarintPayload) | kVarintMore;
    value >>= kVarintBits;
  }
  field.back() &= kVarintPayload;
}

// `next(&byte)` answers ERR_OK, or why there is no further byte.
template <typename Source>
ResultCode DecodeVarint(Source&& next, uint32_t* value) {
  uint64_t sum = 0;
  for (uint32_t group = 0;; group = std::min(group + 1, kFullVarintWidth)) {
    uint8_t byte = 0;
    if (const ResultCode result = next(&byte); result != ERR_OK) return result;
    sum |= static_cast<uint64_t>(byte & kVarintPayload) << (group * kVarintBits);
    if (sum > kMaxVarint) return ERR_OVERFLOW;
    if ((byte & kVarintMore) == 0) break;
  }
  *value = static_cast<uint32_t>(sum);
  return ERR_OK;
}

}  // namespace obrinda::btag
