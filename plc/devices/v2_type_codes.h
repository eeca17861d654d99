// The step from the symbols of a V2 symbol file to those that a device hands out.
#pragma once

#include <unordered_map>

#include "plc/devices/device.h"

namespace obrinda {

// Works out the code of each type once, however many symbols have it.
class V2TypeCodes {
 public:
  // For a symbol whose type is still an id.
  uint32_t Of(const SymbolListEntry& symbol) {
    const auto [found, added] = codes_.try_emplace(symbol.type);
    if (added) found->second = CPLCComBase::GetTypeClass(symbol.type_name, symbol.size);
    return found->second;
  }

 private:
  std::unordered_map<uint32_t, uint32_t> codes_;
};

}  // namespace obrinda
