// CPLCComBase3: defining and deleting variable lists.
#include <utility>

#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/var_list.h"

namespace obrinda {

std::unique_ptr<DeviceVarList> CPLCComBase3::DefineVarList(const char* const* names, uint32_t count,
                                                           bool detect_changes) {
  TraceLine(
      "CPLCComBase3: ->DefineVarList() pszSymbols = 0x%p, ulNumOfSymbols = %u, bDataChange = %d",
      names, count, detect_changes);
  if (names == nullptr || count == 0) return nullptr;

  auto list = std::make_unique<v3::V3VarList>(detect_changes);
  int32_t result = DefineParts(*list, {names, count});
  if (result == ERR_OK && !FitsSymbols(*list, {names, count})) result = ERR_FAILED;
  if (result == ERR_OK && !list->MakeBuffers()) result = ERR_NO_MEMORY;
  if (result != ERR_OK) {
    TraceFailedStep("CPLCComBase3: <-DefineVarList() failed, iResult = %d", result);
    DeleteVarList(list.get());
    return nullptr;
  }
  TraceLine("CPLCComBase3: <-DefineVarList() successfull, hVarlist = 0x%p", list.get());
  return list;
}

int32_t CPLCComBase3::DefineParts(v3::V3VarList& list, std::span<const char* const> names) {
  if (!AllGiven(names.data(), names.size())) return ERR_PARAMETER;
  std::vector<v3::VarAddress> addresses;
  if (address_resolution_) {
    // A variable left out would shift all that follow onto their neighbours' values.
    addresses = AddressesOf(names);
    if (addresses.size() != names.size()) return ERR_NO_OBJECT;
  }

  // Only the last part's result counts: a variable that an earlier one refuses stays invalid.
  int32_t result = ERR_OK;
  while (list.total() < names.size()) {
    v3::Request request = Begin(v3::kDefineList);
    const uint32_t sent =
        address_resolution_
            ? v3::EncodeDefinition(request, list.flags(),
                                   std::span(addresses).subspan(list.total()))
            : v3::EncodeDefinition(request, list.flags(), names.subspan(list.total()));
    if (sent == 0) return ERR_FAILED;
    const auto definition = v3::DecodeDefinition(Send(request));
    if (!definition) return ERR_FAILED;

    TraceDefinition(*definition, list.flags());
    list.AddPart(*definition);
    result = definition->last_error;
    const size_t answered = definition->variables.size();
    const size_t fewest = definition->cut_short ? 1 : sent;
    if (answered < fewest || answered > sent) return result != ERR_OK ? result : ERR_FAILED;
  }
  return result;
}

// Callers know a value's size from its symbol alone, and a controller whose project has changed
// since the symbols were loaded still takes the names.
bool CPLCComBase3::FitsSymbols(const v3::V3VarList& list,
                               std::span<const char* const> names) const {
  for (uint32_t i = 0; i < list.total(); ++i) {
    const SymbolListEntry* symbol = list.has_value(i) ? FindSymbol(names[i]) : nullptr;
    if (symbol != nullptr && symbol->size != 0 && symbol->size != list.size(i)) return false;
  }
  return true;
}

// Stops at the first name that has none.
std::vector<v3::VarAddress> CPLCComBase3::AddressesOf(std::span<const char* const> names) const {
  std::vector<v3::VarAddress> addresses;
  addresses.reserve(names.size());
  for (const char* name : names) {
    const v3::BrowseNode* node = symbol_table_.FindNode(name);
    if (node == nullptr) break;
    const v3::V3AreaEntry* area = symbol_table_.FindArea(node->variable.type.interface);
    if (area == nullptr) break;
    addresses.push_back({&node->variable, area});
  }
  return addresses;
}

void CPLCComBase3::TraceDefinition(const v3::Definition& definition, uint32_t flags) const {
  if (definition.flags.value_or(flags) != flags) {
    TraceLine(
        "CPLCComBase3: DefineVarList[TAG_IECVARACC_FLAGS] flags mismatch: OnlineFlags=%u, Flags=%u",
        *definition.flags, flags);
  }
  for (const v3::Definition::Variable& variable : definition.variables) {
    if (variable.error == ERR_OK) continue;
    TraceLine("CPLCComBase3: DefineVarList[TAG_IECVARACC_VAR_ERROR] failed: Result=%d",
              variable.error);
  }
  if (definition.result != ERR_OK) {
    TraceLine("CPLCComBase3: DefineVarList[TAG_IECVARACC_RESULT] failed: Result=%d",
              definition.result);
  }
}

DeviceResult CPLCComBase3::DeleteVarList(DeviceVarList* list) {
  TraceLine("CPLCComBase3: ->DeleteVarList() hVarList = 0x%p", list);
  int32_t result = ERR_OK;
  if (list != nullptr) {
    // Once the controller is gone, each further part would only wait out a time-out.
    bool reachable = true;
    for (v3::VarListPart& part : static_cast<v3::V3VarList*>(list)->parts()) {
      const uint32_t handle = std::exchange(part.handle, v3::kNoListHandle);
      if (handle == v3::kNoListHandle || !reachable) continue;
      const v3::Reply reply = Call(v3::kDeleteList, v3::EncodeDeletion, handle);
      result = v3::DecodeDeletion(reply).value_or(ERR_FAILED);
      reachable = !reply.lost();
    }
  }
  if (result != ERR_OK) {
    TraceFailedStep("CPLCComBase3: <-DeleteVarList() iResult = %d", result);
    return kDeviceFailed;
  }
  TraceLine("CPLCComBase3: <-DeleteVarList() successfull");
  return kDeviceOk;
}

DeviceResult CPLCComBase3::GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) {
  const auto* own = static_cast<v3::V3VarList*>(list);
  if (own == nullptr || sizes == nullptr || count < own->total()) return kDeviceFailed;
  for (uint32_t i = 0; i < own->total(); ++i) sizes[i] = own->size(i);
  return kDeviceOk;
}

}  // namespace obrinda
