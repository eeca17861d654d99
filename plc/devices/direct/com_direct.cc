#include "plc/devices/direct/com_direct.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "support/text.h"
#include "support/var_values.h"

namespace obrinda {
namespace {

using direct::RuntimeSymbol;
using direct::RuntimeValue;

uint16_t ResultOf(uint32_t answer) { return static_cast<uint16_t>(answer); }

DeviceResult OutcomeOf(uint32_t answer) {
  return ResultOf(answer) != 0 ? kDeviceOk : kDeviceFailed;
}

struct DirectVarList : DeviceVarList {
  // What callers go by; the size is 0 for a name that is not among the symbols.
  struct Variable {
    uint32_t size = 0;
    uint32_t type = TYPE_OTHER;
  };

  // The records get their sizes at the first read, and keep them.
  bool MakeRoom(std::span<const RuntimeValue> records) {
    if (values.count() == records.size()) return true;
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < records.size(); ++i) {
      sizes.push_back(std::max(records[i].size, variables[i].size));
    }
    return values.Allocate(sizes);
  }

  Word handle = 0;
  std::vector<Variable> variables;
  VarValues values;
};

// Null unless the runtime holds it.
DirectVarList* ListOf(DeviceVarList* list) {
  auto* own = static_cast<DirectVarList*>(list);
  return own != nullptr && own->handle != 0 ? own : nullptr;
}

// Fills the rest of the room with zeros.
void Copy(const void* data, size_t size, ByteSpan room) {
  std::ranges::copy(AsBytes(data, size), room.begin());
  std::ranges::fill(room.subspan(size), 0);
}

}  // namespace

CPLCComDirect::CPLCComDirect(const PlcIni& ini, Handle logger) : CPLCComBase(ini, logger) {
  LoadRuntime();
  TraceLine("CPLCComDirect: ->::CPLCComDirect(pszIniFile=0x%p, ulId=%ld, hLogger=0x%" PRIxPTR ")",
            static_cast<const void*>(ini.path().c_str()), static_cast<long>(ini.id()),
            reinterpret_cast<uintptr_t>(logger));
  TraceLine("CPLCComDirect: <-::CPLCComDirect()");
}

CPLCComDirect::CPLCComDirect(const PlcConfig* config, Handle logger) : CPLCComBase(config, logger) {
  LoadRuntime();
  TraceLine("CPLCComDirect: ->::CPLCComDirect(pConfig=0x%p, hLogger=0x%" PRIxPTR ")",
            static_cast<const void*>(config), reinterpret_cast<uintptr_t>(logger));
  TraceLine("CPLCComDirect: <-::CPLCComDirect()");
}

CPLCComDirect::CPLCComDirect(uint32_t id, Handle logger) : CPLCComBase(id, logger) {
  LoadRuntime();
  TraceLine("CPLCComDirect: ->::CPLCComDirect(ulId=%ld, hLogger=0x%" PRIxPTR ")",
            static_cast<long>(id), reinterpret_cast<uintptr_t>(logger));
  TraceLine("CPLCComDirect: <-::CPLCComDirect()");
}

CPLCComDirect::~CPLCComDirect() {
  TraceLine("CPLCComDirect: ->::~CPLCComDirect");
  TraceLine("CPLCComDirect: <-::~CPLCComDirect");
}

void CPLCComDirect::LoadRuntime() {
  const ResultCode result = runtime_.Load();
  if (result == ERR_OK) {
    TraceLine("CPLCComDirect: RTS Symbol-Interface loaded successfully!");
  } else {
    LogPrint(kLogDeviceTrace, ERR_FAILED, "CPLCComDirect: Can not load RTS <%s>, LastError=%d",
             direct::kLibraryName, result);
  }
  init_result_ = result == ERR_OK ? InitResult::kReady : InitResult::kNoLibrary;
  CheckIdentity(&project_id_);
}

DeviceResult CPLCComDirect::Open() {
  const DeviceResult result = CheckProjectIds();
  return result == kDeviceSymbolsChanged ? kDeviceOk : result;
}

DeviceResult CPLCComDirect::CheckIdentity(uint32_t* known) const {
  if (runtime_.SymGetAllSymbols == nullptr) return kDeviceFailed;
  const RuntimeSymbol* table = nullptr;
  uint32_t count = 0;
  if (ResultOf(runtime_.SymGetAllSymbols(&table, &count)) == 0 || table == nullptr || count == 0) {
    return kDeviceNoProject;
  }
  const auto ask =
      runtime_.SymGetIdentity != nullptr ? runtime_.SymGetIdentity : runtime_.CtrlGetIdentity;
  if (ask == nullptr) return kDeviceFailed;
  const uint32_t identity = ask();
  if (std::exchange(*known, identity) == identity) return kDeviceOk;
  return identity != 0 ? kDeviceSymbolsChanged : kDeviceNoProject;
}

bool CPLCComDirect::IsProjectUnchanged() const {
  uint32_t known = project_id_;
  return CheckIdentity(&known) == kDeviceOk;
}

DeviceResult CPLCComDirect::GetPlcStatus(int32_t* status) {
  if (status == nullptr || runtime_.CtrlControllerStatus == nullptr) return kDeviceFailed;
  *status = static_cast<uint8_t>(runtime_.CtrlControllerStatus());
  return kDeviceOk;
}

DeviceResult CPLCComDirect::DeleteSymbols() {
  symbols_.Clear();
  return kDeviceOk;
}

DeviceResult CPLCComDirect::GetSymbols(const SymbolListEntry** symbols, uint32_t* count) {
  if (count == nullptr || !IsProjectUnchanged()) return kDeviceFailed;
  const RuntimeSymbol* table = nullptr;
  uint32_t size = 0;
  if (ResultOf(runtime_.SymGetAllSymbols(&table, &size)) != 1 || table == nullptr) {
    return kDeviceNoSymbols;
  }
  if (symbols_.empty()) {
    // Copies, since a download frees the runtime's texts before anybody here knows of it.
    for (const RuntimeSymbol& symbol : std::span(table, size)) {
      SymbolListEntry& entry = symbols_.Add(TextOf(symbol.name), TextOf(symbol.type_name));
      entry.type = GetTypeClass(entry.type_name, symbol.size);
      entry.area = symbol.area;
      entry.offset = symbol.offset;
      entry.size = symbol.size;
      std::ranges::copy(symbol.access, entry.access);
    }
    symbols_.Sort();
  }
  if (symbols != nullptr) *symbols = symbols_.data();
  *count = symbols_.size();
  return kDeviceOk;
}

std::unique_ptr<DeviceVarList> CPLCComDirect::DefineVarList(const char* const* names,
                                                            uint32_t count, bool) {
  if (names == nullptr || !IsProjectUnchanged() || runtime_.SymDefineVarList == nullptr)
    return nullptr;
  auto list = std::make_unique<DirectVarList>();
  list->variables.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (const auto index = symbols_.Find(TextOf(names[i]))) {
      list->variables[i] = {symbols_[*index].size, symbols_[*index].type};
    }
  }
  list->handle = runtime_.SymDefineVarList(names, count);
  if (list->handle == 0) return nullptr;
  return list;
}

DeviceResult CPLCComDirect::DeleteVarList(DeviceVarList* list) {
  DirectVarList* own = ListOf(list);
  if (own == nullptr) return kDeviceFailed;
  const Word handle = std::exchange(own->handle, 0);
  if (runtime_.SymDeleteVarList != nullptr) runtime_.SymDeleteVarList(handle);
  return kDeviceOk;
}

// Before the first read, the symbols' sizes, which the records will be given at least.
DeviceResult CPLCComDirect::GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) {
  const auto* own = static_cast<const DirectVarList*>(list);
  if (own == nullptr || sizes == nullptr || count < own->variables.size()) return kDeviceFailed;
  const bool made = own->values.count() == own->variables.size();
  for (uint32_t i = 0; i < own->variables.size(); ++i) {
    sizes[i] = made ? own->values.size(i) : own->variables[i].size;
  }
  return kDeviceOk;
}

DeviceResult CPLCComDirect::SendVarList(DeviceVarList* list, platform::Event*, platform::Lock*,
                                        bool* done, bool) {
  const DirectVarList* own = ListOf(list);
  if (own == nullptr) return kDeviceBadArgument;
  if (runtime_.SymReadVarList == nullptr) return kDeviceFailed;
  if (done != nullptr) *done = true;
  return OutcomeOf(runtime_.SymReadVarList(own->handle));
}

DeviceResult CPLCComDirect::GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) {
  const DeviceResult read = SendVarList(list, nullptr, nullptr, nullptr, false);
  if (read == kDeviceOk) return GetVarListValues(list, values, count);
  if (DirectVarList* own = ListOf(list)) own->values.InvalidateAll();
  return read;
}

DeviceResult CPLCComDirect::GetVarListValues(DeviceVarList* list, VarValue*** values,
                                             uint32_t* count) {
  DirectVarList* own = ListOf(list);
  if (own == nullptr || values == nullptr || count == nullptr) return kDeviceBadArgument;
  *count = 0;
  own->values.InvalidateAll();
  if (runtime_.SymGetValueList == nullptr) return kDeviceFailed;
  const RuntimeValue* records = runtime_.SymGetValueList(own->handle);
  if (records == nullptr || !own->MakeRoom({records, own->variables.size()})) return kDeviceFailed;

  for (uint32_t i = 0; i < own->values.count(); ++i) {
    // A value that has outgrown its record stays invalid.
    if (records[i].data == nullptr || records[i].size > own->values.size(i)) continue;
    Copy(records[i].data, records[i].size, own->values.data(i));
    own->values[i].word = records[i].word;
    own->values[i].valid = 1;
  }
  *values = own->values.records();
  *count = own->values.count();
  return kDeviceOk;
}

DeviceResult CPLCComDirect::WriteVarList(DeviceVarList* list, const void* const* values) {
  const DirectVarList* own = ListOf(list);
  if (own == nullptr || values == nullptr) return kDeviceBadArgument;
  if (runtime_.SymGetValueList == nullptr || runtime_.SymWriteVarList == nullptr)
    return kDeviceFailed;
  const RuntimeValue* records = runtime_.SymGetValueList(own->handle);
  if (records == nullptr) return kDeviceFailed;

  for (size_t i = 0; i < own->variables.size(); ++i) {
    const auto& [known_size, type] = own->variables[i];
    const auto& [word, size, data] = records[i];
    if (values[i] == nullptr) return kDeviceBadArgument;
    // The caller's value has the size of the symbol.
    if (data == nullptr || (known_size != 0 && size > known_size)) return kDeviceFailed;
    Copy(values[i], WrittenSize(values[i], type, size), {data, size});
  }
  return OutcomeOf(runtime_.SymWriteVarList(own->handle));
}

DeviceResult CPLCComDirect::WriteVars(const char* const* names, uint32_t count,
                                      const void* const* values) {
  const auto list = DefineVarList(names, count, false);
  if (!list) return kDeviceFailed;
  const DeviceResult result = WriteVarList(list.get(), values);
  DeleteVarList(list.get());
  return result;
}

}  // namespace obrinda
