// CPLCComARTI: the symbols, and where they come from.
#include <span>

#include "plc/devices/arti/com_arti.h"
#include "plc/devices/v2_type_codes.h"

namespace obrinda {
namespace {

bool IsDirectAddress(const SymbolListEntry& symbol) {
  return symbol.type == SYMARTI_NO_TYPE_ID && symbol.name[0] == '%';
}

// The direct addresses at the end of the layer's array would spoil the order of the names.
std::vector<SymbolListEntry> WithTypeCodes(std::span<const SymbolListEntry> symbols) {
  while (!symbols.empty() && IsDirectAddress(symbols.back())) {
    symbols = symbols.first(symbols.size() - 1);
  }
  std::vector<SymbolListEntry> coded(symbols.begin(), symbols.end());
  V2TypeCodes codes;
  for (SymbolListEntry& symbol : coded) symbol.type = codes.Of(symbol);
  return coded;
}

}  // namespace

DeviceResult CPLCComARTI::CheckProjectIds() {
  if (entries_.SymARTIGetSDBProjectID == nullptr || entries_.SymARTIGetState == nullptr) {
    return kDeviceFailed;
  }
  project_id_ = entries_.SymARTIGetSDBProjectID(channel_);
  switch (entries_.SymARTIGetState(channel_, timeout_.load())) {
    case SYMARTI_SDD_SAME:
      return kDeviceOk;
    case SYMARTI_SDD_CHANGED:
      return kDeviceSymbolsChanged;
    case SYMARTI_SDD_NOPROJECT:
      return kDeviceNoProject;
    case SYMARTI_SDD_FAILED:
      return kDeviceCommFatal;
    default:
      return kDeviceFailed;
  }
}

DeviceResult CPLCComARTI::LoadSymbols() {
  if (symbols_loaded_) return kDeviceOk;
  if (channel_ == SYMARTI_BAD_COMM) return kDeviceCommFatal;
  ForgetSymbols();
  const DeviceResult result = LoadFromFirstSource();
  // A link that has failed once answers -1 for good, as does a controller that only refuses the
  // file. The connection is made anew only when the first is told apart from the second.
  if (result == kDeviceFailed && CheckProjectIds() == kDeviceCommFatal) return kDeviceCommFatal;
  return result;
}

DeviceResult CPLCComARTI::LoadFromFirstSource() {
  if (entries_.SymARTILoadSymbols == nullptr || entries_.SymARTIGetLastError == nullptr) {
    return LoadFromController();
  }
  if (link_.symbol_file.empty() && Call(entries_.SymARTILoadSymbols, motorola(), timeout_.load(), 0,
                                        nullptr, nullptr) == kDeviceOk) {
    symbols_loaded_ = true;
    CheckLoadedSymbols();
    return kDeviceOk;
  }

  if (link_.project_path.empty() || entries_.SymARTILoadSymbolsOfflineFromFile == nullptr) {
    TraceFailure("PLCCOMARTI: Loading symbols failed [%s]", link_.symbol_file.c_str());
    return GetLastDeviceError();
  }
  symbols_loaded_ = Call(entries_.SymARTILoadSymbolsOfflineFromFile, motorola(), timeout_.load(), 0,
                         nullptr, nullptr, link_.project_path.c_str()) == kDeviceOk;
  if (symbols_loaded_) return kDeviceOk;
  TraceFailure(
      "PLCCOMARTI: Loading symbols with m_pfSymARTILoadSymbolsOfflineFromFile() failed [%s]",
      link_.project_path.c_str());
  return LoadFromController();
}

// From the file that the configuration names.
DeviceResult CPLCComARTI::LoadFromController() {
  const char* name = link_.symbol_file.c_str();
  if (link_.symbol_file.empty() || entries_.SymARTILoadSymbolsFromFile == nullptr) {
    TraceFailure("PLCCOMARTI: Loading symbols failed %s", name);
    return kDeviceFailed;
  }
  const DeviceResult result = Call(entries_.SymARTILoadSymbolsFromFile, motorola(), timeout_.load(),
                                   0, nullptr, nullptr, name);
  symbols_loaded_ = result == kDeviceOk;
  if (!symbols_loaded_) {
    TraceFailure("PLCCOMARTI: Loading symbols with m_pfSymARTILoadSymbolsFromFile() failed [%s]",
                 name);
  }
  return result;
}

void CPLCComARTI::CheckLoadedSymbols() {
  if (entries_.SymARTIGetSymbolDescByIndex == nullptr || entries_.SymARTIGetTypeInfo == nullptr) {
    return;
  }
  const SymbolListEntry* first = entries_.SymARTIGetSymbolDescByIndex(channel_, 0);
  if (first == nullptr) {
    TraceFailure(
        "PLCCOMARTI: Loading symbols failed; NO SYMBOL -> ERROR in SymARTIGetSymbolDescByIndex(), "
        "errNo: %d",
        GetLastDeviceError());
  } else if (entries_.SymARTIGetTypeInfo(channel_, first->type) == nullptr) {
    TraceFailure(
        "PLCCOMARTI: Loaded symbols but loading types failed; NO TYPE in symbol[%d] -> ERROR in "
        "SymARTIGetTypeInfo(), errNo: %d",
        0, GetLastDeviceError());
  }
}

void CPLCComARTI::ForgetSymbols() {
  symbols_loaded_ = false;
  symbols_.reset();
}

DeviceResult CPLCComARTI::DeleteSymbols() {
  const bool deleted = symbols_ && Call(entries_.SymARTIDeleteSymbols) == kDeviceOk;
  ForgetSymbols();
  return deleted ? kDeviceOk : kDeviceFailed;
}

DeviceResult CPLCComARTI::GetSymbols(const SymbolListEntry** symbols, uint32_t* count) {
  if (count == nullptr || entries_.SymARTIGetSymbols == nullptr) return kDeviceFailed;
  LoadSymbols();
  const SymbolListEntry* loaded = nullptr;
  uint32_t loaded_count = 0;
  if (Call(entries_.SymARTIGetSymbols, &loaded, &loaded_count) != kDeviceOk) return kDeviceFailed;

  return CatchingExhaustion(kDeviceFailed, [&] {
    if (!symbols_) symbols_ = WithTypeCodes({loaded, loaded_count});
    *count = static_cast<uint32_t>(symbols_->size());
    if (symbols != nullptr) *symbols = symbols_->data();
    return kDeviceOk;
  });
}

}  // namespace obrinda
