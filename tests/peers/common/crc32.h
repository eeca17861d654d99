// The CRC-32 of IEEE 802.3.
#pragma once

#include "tests/peers/common/packing.h"

namespace obrinda::peers {

inline uint32_t Crc32(OctetView octets) {
  static constexpr auto kTable = [] {
    constexpr uint32_t kPolynomial = 0xEDB88320;
    std::array<uint32_t, 256> table{};
    for (uint32_t octet = 0; octet < table.size(); ++octet) {
      uint32_t rest = octet;
      for (int bit = 0; bit < 8; ++bit) rest = rest >> 1 ^ (rest % 2 == 0 ? 0 : kPolynomial);
      table[octet] = rest;
    }
    return table;
  }();
  uint32_t crc = UINT32_MAX;
  for (const uint8_t octet : octets) crc = crc >> 8 ^ kTable[(crc ^ octet) & UINT8_MAX];
  return ~crc;
}

}  // namespace obrinda::peers
