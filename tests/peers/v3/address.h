// Where a stand-in V3 controller is found, be it through a gateway or on the network.
#pragma once

#include <cstdint>
#include <vector>

namespace obrinda::peers::v3 {

// The address {0x000A, 0x0B01} is written "000A.0B01".
using Address = std::vector<uint16_t>;

// What a scan reports.
inline constexpr uint32_t kChannelsPerNode = 4;

}  // namespace obrinda::peers::v3
