#include "plc/devices/sim3/com_sim3.h"

#include <algorithm>
#include <utility>

#include "plc/config/records.h"
#include "plc/devices/sim3/expansion.h"
#include "plc/devices/sim3/symbol_config.h"
#include "support/var_values.h"

namespace obrinda {
namespace {

constexpr char kDontExpand[] = "DontExpandSimpleTypeArrays";
constexpr char kDefaultProject[] = "Download.pro";

}  // namespace

CPLCComSim3::CPLCComSim3(const PlcIni& ini, Handle logger)
    : SimulationDevice(ini, logger), expand_simple_arrays_(ini.IntParameter(kDontExpand, 0) == 0) {}

CPLCComSim3::CPLCComSim3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger)
    : SimulationDevice(config, logger),
      expand_simple_arrays_(DeviceDescGetInt(kDontExpand, 0, device) == 0) {
  init_result_ = InitResult::kReady;
}

CPLCComSim3::CPLCComSim3(uint32_t id, Handle logger)
    : SimulationDevice(id, kDefaultProject, logger) {}

DeviceResult CPLCComSim3::LoadSymbols() {
  return CatchingExhaustion(kDeviceFailed, [&] {
    const auto path = ProjectPath();
    if (!path) return kDeviceFailed;
    auto loaded = ReadSymbols(*path);
    if (!loaded) return kDeviceFailed;
    if (SetSymbols(std::move(*loaded))) return kDeviceOk;
    TraceError("CPLCComSim3::LoadSymbols: the values of symbolconfiguration file %s are too large",
               path->c_str());
    return kDeviceFailed;
  });
}

std::optional<SymbolList> CPLCComSim3::ReadSymbols(const std::string& path) const {
  auto document = ReadSymbolFile(path, "CPLCComSim3", "symbolconfiguration file");
  if (!document) return std::nullopt;

  sim3::SymbolConfig config;
  std::string reason;
  if (!sim3::ParseSymbolConfig(AsBytes(*document), &config, &reason)) {
    if (!reason.empty()) TraceError("CPLCComSim3::LoadSymbols: %s", reason.c_str());
    TraceError("CPLCComSim3::LoadSymbols: symbolconfiguration file %s parse error", path.c_str());
    return std::nullopt;
  }
  document.reset();  // Makes room for the symbols.
  if (config.variables.empty()) {
    TraceError("CPLCComSim3::LoadSymbols: symbolconfiguration file %s contains no symbol nodes",
               path.c_str());
    return std::nullopt;
  }
  TraceLine("CPLCComSim3::LoadSymbols: %zu symbol nodes found", config.variables.size());

  SymbolList expanded;
  if (!sim3::ExpandSymbols(config, expand_simple_arrays_, &expanded, &reason)) {
    TraceError("CPLCComSim3::LoadSymbols: %s", reason.c_str());
    return std::nullopt;
  }
  return expanded;
}

DeviceResult CPLCComSim3::GetSymbols(const SymbolListEntry** entries, uint32_t* count) {
  if (count == nullptr) {
    TraceError("CPLCComSim3: <-GetSymbols() Invalid Parameters, pulNumOfSymbols = 0x%p", nullptr);
    return kDeviceFailed;
  }
  if (symbols().empty()) LoadSymbols();
  *count = symbols().size();
  if (entries != nullptr) *entries = symbols().data();
  if (symbols().empty()) {
    TraceError("CPLCComSim3: <-GetSymbols() No symbols");
    return kDeviceNoSymbols;
  }
  TraceLine("CPLCComSim3: <-GetSymbols() %u Symbols available", *count);
  return kDeviceOk;
}

std::unique_ptr<DeviceVarList> CPLCComSim3::DefineVarList(const char* const* names, uint32_t count,
                                                          bool detect_changes) {
  auto list = SimulationDevice::DefineVarList(names, count, detect_changes);
  if (list == nullptr) return nullptr;
  for (const char* name : std::span(names, count)) {
    if (const auto index = symbols().Find(name)) symbols()[*index].offset = CellOffset(*index);
  }
  return list;
}

DeviceResult CPLCComSim3::WriteVars(const char* const* names, uint32_t count,
                                    const void* const* values) {
  if (names == nullptr || values == nullptr) return kDeviceFailed;
  for (uint32_t i = 0; i < count; ++i) {
    const auto index = names[i] != nullptr ? symbols().Find(names[i]) : std::nullopt;
    if (!index || values[i] == nullptr) return kDeviceFailed;
    const ByteSpan cell = Cell(*index);
    const size_t size = WrittenSize(values[i], symbols()[*index].type, cell.size());
    std::ranges::copy(AsBytes(values[i], size), cell.begin());
  }
  return kDeviceOk;
}

}  // namespace obrinda
