#include "plc/devices/sim/com_sim.h"

#include <algorithm>
#include <utility>

#include "plc/devices/v2_type_codes.h"

namespace obrinda {
namespace {

constexpr uint32_t kBitValueSize = 2;
// The number of areas is a 16-bit one too.
constexpr uint16_t kAreaLimit = 0xFFFF;

}  // namespace

DeviceResult CPLCComSim::CheckProjectIds() {
  return symbols().empty() ? kDeviceNoProject : kDeviceOk;
}

DeviceResult CPLCComSim::LoadSymbols() {
  return CatchingExhaustion(kDeviceFailed, [&] {
    const auto project = ProjectPath();
    const bool loaded = project && LoadFile(symbolic::WithoutExtension(*project) + ".SDB");
    return loaded ? kDeviceOk : kDeviceFailed;
  });
}

bool CPLCComSim::LoadFile(const std::string& path) {
  const auto image = ReadSymbolFile(path, "CPLCComSim", "sdb-file");
  if (!image) return false;

  symbolic::SymbolFile file;
  uint16_t highest_area = 0;
  if (!ParseBinarySymFile(AsBytes(*image), &file, &highest_area)) {
    TraceError("CPLCComSim::LoadSymbols: ParseBinarySymFile(%s) failed", path.c_str());
  } else if (!SortSymbolList(&file.symbols)) {
    TraceError("CPLCComSim::LoadSymbols: SortSymbolList(%s) failed", path.c_str());
  } else if (highest_area == kAreaLimit) {
    TraceError("CPLCComSim::LoadSymbols: ParseBinarySymFile(%s) failed: POURef=%d", path.c_str(),
               highest_area);
  } else if (!SetSymbols(std::move(file.symbols))) {
    TraceError("CPLCComSim::LoadSymbols: the values of sdb-file %s are too large", path.c_str());
  } else {
    project_id_ = file.project_id;
    TraceLine("CPLCComSim::LoadSymbols: %u Symbols loaded successful from %s", symbols().size(),
              path.c_str());
    return true;
  }
  return false;
}

bool CPLCComSim::ParseBinarySymFile(ByteView image, symbolic::SymbolFile* file,
                                    uint16_t* highest_area) {
  *highest_area = 0;
  auto parsed = symbolic::ParseSymbolFile(image, symbolic::Seal::kIgnore);
  if (!parsed) return false;

  V2TypeCodes codes;
  for (uint32_t index = 0; index < parsed->symbols.size(); ++index) {
    SymbolListEntry& symbol = parsed->symbols[index];
    if (symbol.type != SYMARTI_NO_TYPE_ID) symbol.type = codes.Of(symbol);
    symbol.swap_unit = 0;
    *highest_area = std::max(*highest_area, symbol.area);
  }
  parsed->types = {};
  *file = std::move(*parsed);
  return true;
}

bool CPLCComSim::SortSymbolList(SymbolList* list) {
  if (list == nullptr) return false;
  list->Sort();
  return true;
}

DeviceResult CPLCComSim::DeleteSymbols() {
  return symbols().empty() ? kDeviceFailed : SimulationDevice::DeleteSymbols();
}

DeviceResult CPLCComSim::GetSymbols(const SymbolListEntry** entries, uint32_t* count) {
  if (symbols().empty()) return kDeviceFailed;
  if (entries != nullptr) *entries = symbols().data();
  if (count != nullptr) *count = symbols().size();
  return kDeviceOk;
}

DeviceResult CPLCComSim::WriteVars(const char* const* names, uint32_t count,
                                   const void* const* values) {
  return WriteVarList(DefineVarList(names, count, false).get(), values);
}

uint32_t CPLCComSim::ValueSize(const SymbolListEntry& symbol) const {
  return symbol.size != 0 ? symbol.size : kBitValueSize;
}

// A bit shares its cell with no other, so its place in the word does not matter.
void CPLCComSim::WriteCell(uint32_t index, const void* value) {
  if (symbols()[index].size != 0) return SimulationDevice::WriteCell(index, value);
  Cell(index)[0] = Load<uint8_t>(value) != 0 ? 1 : 0;
}

}  // namespace obrinda
