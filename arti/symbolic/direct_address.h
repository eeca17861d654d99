// Variables that are named by their place in the controller's memory, such as "%MW3" or "%QX2.15".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace obrinda::symbolic {

struct DirectAddress {
  uint16_t area = 0;
  uint32_t offset = 0;  // In bytes; of a bit, in bits.
  uint32_t size = 0;    // 0 for a bit.
  // Null for the short form of a bit, "%M1.3", which has no size letter.
  const char* type_name = nullptr;
};

std::optional<DirectAddress> ParseDirectAddress(std::string_view text);

}  // namespace obrinda::symbolic
