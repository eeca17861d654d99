// CPLCComARTI: reading and writing variables.
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "plc/devices/arti/com_arti.h"

namespace obrinda {
namespace {

// The symbolic layer lets a list be deleted after its channel has gone.
struct List final : DeviceVarList {
  List(int32_t number, decltype(&SymARTIDeleteVarList) deleter) : channel(number), free(deleter) {}
  ~List() override {
    if (handle != nullptr) free(channel, handle);
  }

  const int32_t channel;
  const decltype(&SymARTIDeleteVarList) free;
  SymVarList* handle = nullptr;
  std::vector<uint32_t> sizes;  // Of the values that the symbolic layer hands out.
};

SymVarList* HandleOf(DeviceVarList* list) {
  return list != nullptr ? static_cast<List*>(list)->handle : nullptr;
}

}  // namespace

std::unique_ptr<DeviceVarList> CPLCComARTI::DefineVarList(const char* const* names, uint32_t count,
                                                          bool) {
  if (entries_.SymARTIDefineVarList == nullptr || entries_.SymARTIDeleteVarList == nullptr) {
    return nullptr;
  }
  auto list = std::make_unique<List>(channel_, entries_.SymARTIDeleteVarList);
  list->handle = entries_.SymARTIDefineVarList(channel_, timeout_.load(), names, count);
  if (list->handle == nullptr) return nullptr;
  // The symbolic layer gives each value its symbol's size, and a bit one byte. A direct address
  // became a symbol as the list was defined.
  list->sizes.resize(count);
  if (entries_.SymARTISetBrowseEntry == nullptr ||
      entries_.SymARTIGetSymbolDescByIndex == nullptr) {
    return list;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = entries_.SymARTISetBrowseEntry(channel_, names[i]);
    const SymbolListEntry* symbol =
        index >= 0 ? entries_.SymARTIGetSymbolDescByIndex(channel_, index) : nullptr;
    if (symbol != nullptr) list->sizes[i] = std::max(symbol->size, 1U);
  }
  return list;
}

DeviceResult CPLCComARTI::GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) {
  const auto* own = static_cast<const List*>(list);
  if (own == nullptr || sizes == nullptr || count < own->sizes.size()) return kDeviceFailed;
  std::ranges::copy(own->sizes, sizes);
  return kDeviceOk;
}

// A V2 controller holds nothing for a list.
DeviceResult CPLCComARTI::DeleteVarList(DeviceVarList* list) {
  return list != nullptr ? kDeviceOk : kDeviceFailed;
}

DeviceResult CPLCComARTI::SendVarList(DeviceVarList* list, platform::Event*, platform::Lock*,
                                      bool* done, bool) {
  if (list == nullptr || entries_.SymARTIUpdateVarListBlocks == nullptr) return kDeviceFailed;
  const DeviceResult sent =
      Call(entries_.SymARTISendVarList, ARTI_SYNCHRONOUS, timeout_.load(), HandleOf(list));
  if (sent != kDeviceOk) return sent;
  if (done != nullptr) *done = true;
  return Call(entries_.SymARTIUpdateVarListBlocks, timeout_.load(), HandleOf(list));
}

DeviceResult CPLCComARTI::GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) {
  return Call(entries_.SymARTIUpdateVarList, timeout_.load(), HandleOf(list), values, count);
}

DeviceResult CPLCComARTI::GetVarListValues(DeviceVarList* list, VarValue*** values,
                                           uint32_t* count) {
  return Call(entries_.SymARTIGetValues, HandleOf(list), values, count);
}

DeviceResult CPLCComARTI::WriteVarList(DeviceVarList* list, const void* const* values) {
  return Call(entries_.SymARTIWriteVarList, 1, timeout_.load(), HandleOf(list), values);
}

DeviceResult CPLCComARTI::WriteVars(const char* const* names, uint32_t count,
                                    const void* const* values) {
  if (entries_.SymARTIWriteVarsMP == nullptr || entries_.SymARTIWriteResult == nullptr ||
      entries_.SymARTIGetLastError == nullptr) {
    return kDeviceFailed;
  }
  if (entries_.SymARTIWriteVarsMP(channel_, 1, timeout_.load(), names, count, values, 0) > 0) {
    return kDeviceOk;
  }
  TraceFailure("PLCCOMARTI: EXCEPTION: CPLCComARTI::WriteVars(ppszSymbols=0x%" PRIxPTR
               ", ulNumOfSymbols=%u, ppbyValues=0x%" PRIxPTR ") -> SymARTIWriteVars()",
               reinterpret_cast<uintptr_t>(names), count, reinterpret_cast<uintptr_t>(values));
  for (uint32_t i = 0; names != nullptr && i < count; ++i) {
    TraceFailure("PLCCOMARTI: EXCEPTION: CPLCComARTI::WriteVars: ppszSymbols[%u]=%s", i,
                 names[i] != nullptr ? names[i] : "");
  }
  return kDeviceException;
}

}  // namespace obrinda
