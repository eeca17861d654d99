// The exported functions that define variable lists and read them.
#include <memory>

#include "arti/symbolic/direct_address.h"
#include "arti/symbolic/var_list.h"

namespace obrinda::symbolic {
namespace {

constexpr uint32_t kReadAndWrite = SYMARTI_LIST_READ | SYMARTI_LIST_WRITE;

using ListPtr = std::unique_ptr<SymVarList>;

// A direct address with a size letter becomes a symbol when it is first named.
std::optional<uint32_t> FindOrAdd(SymbolList& symbols, const char* name) {
  if (const auto index = symbols.Find(name)) return index;
  const auto address = ParseDirectAddress(name);
  if (!address || address->type_name == nullptr) return std::nullopt;

  SymbolListEntry& symbol = symbols.AddLate(name, address->type_name);
  symbol.type = SYMARTI_NO_TYPE_ID;
  symbol.size = address->size;
  symbol.access[0] = 'b';
  symbol.swap_unit = static_cast<uint8_t>(address->size);
  return symbols.size() - 1;
}

int32_t DefineByIndex(const EntryPtr& entry, std::span<const uint32_t> indices,
                      const ListOptions& options, ListPtr* defined) {
  const int32_t error = CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&] {
    auto list = std::make_unique<SymVarList>(entry);
    const Guard guard(entry->lock);
    const int32_t result = list->Define(indices, options);
    if (result == 0) *defined = std::move(list);
    return result;
  });
  if (error != 0) {
    LogChannel(entry.get(), kLogError,
               "      SymARTIDefineVarListByIndexExtMP(): --> failed, returns NULL");
  }
  return error;
}

int32_t FailDefinition(const EntryPtr& entry, int32_t error, const char* reason) {
  LogChannel(entry.get(), kLogError, "   SymARTIDefineVarListExtMP(): -> %s", reason);
  return error;
}

int32_t CheckProject(const EntryPtr& entry, uint32_t timeout) {
  const int32_t error = CheckIdentity(*entry, timeout);
  if (error == SYMARTI_NO_PROJECT) return FailDefinition(entry, error, "no project");
  if (error == SYMARTI_SYMBOLS_CHANGED) return FailDefinition(entry, error, "symbols changed");
  return error != 0 ? FailDefinition(entry, error, "failed") : 0;
}

int32_t DefineByName(const EntryPtr& entry, uint32_t timeout, std::span<const char* const> names,
                     const ListOptions& options, ListPtr* defined) {
  const Guard guard(entry->lock);
  if (!entry->open) {
    return FailDefinition(entry, SYMARTI_NO_SYMBOLS, "pSymTableMan->GetSymbolList() failed");
  }
  if (const int32_t error = CheckProject(entry, timeout)) return error;

  std::vector<uint32_t> indices;
  const bool has_room = CatchingExhaustion(false, [&] {
    indices.reserve(names.size());
    return true;
  });
  if (!has_room) {
    return FailDefinition(entry, ARTI_ERR_MEMORYFATAL, "memory for index array failed");
  }

  for (const char* name : names) {
    if (name == nullptr) return SYMARTI_BAD_PARAMETER;
    if (const auto index = FindOrAdd(entry->file->symbols, name)) {
      indices.push_back(*index);
      continue;
    }
    // The name may be one of a project that has arrived just now.
    if (const int32_t error = CheckProject(entry, timeout)) return error;
    LogChannel(entry.get(), kLogError, "   SymARTIDefineVarListExtMP(): -> symbol %s not found",
               name);
    return SYMARTI_UNKNOWN_SYMBOL;
  }
  const int32_t error = DefineByIndex(entry, indices, options, defined);
  return error != 0 ? FailDefinition(entry, error, "SymARTIDefineVarListByIndexExtMP() failed") : 0;
}

// The body of a definition, whose first argument must not be null.
template <typename Body>
SymVarList* Defining(int32_t channel, const void* required, Body body) {
  ListPtr list;
  Reporting(channel, [&]() -> int32_t {
    if (required == nullptr) return SYMARTI_BAD_PARAMETER;
    const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
    return entry != nullptr ? body(entry, &list) : SYMARTI_NO_SYMBOLS;
  });
  return list.release();
}

}  // namespace

extern "C" {

OBRINDA_API SymVarList* SymARTIDefineVarListExtMP(int32_t channel, uint32_t timeout,
                                                  const char* const* names, uint32_t count,
                                                  const SymWritePair* pairs, uint32_t list_flags,
                                                  uint32_t message_flags) {
  return Defining(channel, names, [&](const EntryPtr& entry, ListPtr* list) {
    return DefineByName(entry, timeout, {names, count}, {pairs, list_flags, message_flags}, list);
  });
}

OBRINDA_API SymVarList* SymARTIDefineVarListMP(int32_t channel, uint32_t timeout,
                                               const char* const* names, uint32_t count,
                                               uint32_t list_flags, uint32_t message_flags) {
  return SymARTIDefineVarListExtMP(channel, timeout, names, count, nullptr, list_flags,
                                   message_flags);
}

OBRINDA_API SymVarList* SymARTIDefineVarListExt(int32_t channel, uint32_t timeout,
                                                const char* const* names, uint32_t count,
                                                const SymWritePair* pairs) {
  if (pairs != nullptr) {
    return SymARTIDefineVarListExtMP(channel, timeout, names, count, pairs, kReadAndWrite, 0);
  }
  SymARTISetLastError(channel, SYMARTI_BAD_PARAMETER);
  return nullptr;
}

OBRINDA_API SymVarList* SymARTIDefineVarList(int32_t channel, uint32_t timeout,
                                             const char* const* names, uint32_t count) {
  return SymARTIDefineVarListMP(channel, timeout, names, count, kReadAndWrite, 0);
}

OBRINDA_API SymVarList* SymARTIDefineVarListByIndexExtMP(int32_t channel, const uint32_t* indices,
                                                         uint32_t count, const SymWritePair* pairs,
                                                         uint32_t list_flags,
                                                         uint32_t message_flags) {
  return Defining(channel, indices, [&](const EntryPtr& entry, ListPtr* list) {
    return DefineByIndex(entry, {indices, count}, {pairs, list_flags, message_flags}, list);
  });
}

OBRINDA_API SymVarList* SymARTIDefineVarListByIndexMP(int32_t channel, const uint32_t* indices,
                                                      uint32_t count, uint32_t list_flags,
                                                      uint32_t message_flags) {
  return SymARTIDefineVarListByIndexExtMP(channel, indices, count, nullptr, list_flags,
                                          message_flags);
}

OBRINDA_API SymVarList* SymARTIDefineVarListByIndexExt(int32_t channel, const uint32_t* indices,
                                                       uint32_t count, const SymWritePair* pairs) {
  if (pairs != nullptr) {
    return SymARTIDefineVarListByIndexExtMP(channel, indices, count, pairs, kReadAndWrite, 0);
  }
  SymARTISetLastError(channel, SYMARTI_BAD_PARAMETER);
  return nullptr;
}

OBRINDA_API SymVarList* SymARTIDefineVarListByIndex(int32_t channel, const uint32_t* indices,
                                                    uint32_t count) {
  return SymARTIDefineVarListByIndexMP(channel, indices, count, kReadAndWrite, 0);
}

OBRINDA_API int32_t SymARTIDeleteVarList(int32_t channel, SymVarList* list) {
  return WithList(channel, list, [&] {
    ListPtr(list).reset();
    return 0;
  });
}

OBRINDA_API uint32_t SymARTIGetNumOfVars(int32_t channel, SymVarList* list) {
  return WithList(channel, list, [] { return ARTI_OK; }) == kSymDone ? list->count() : 0;
}

OBRINDA_API void SymARTIEnterVarListAccess(int32_t, SymVarList* list) {
  if (list != nullptr) list->lock().lock();
}

OBRINDA_API void SymARTILeaveVarListAccess(int32_t, SymVarList* list) {
  if (list != nullptr) list->lock().unlock();
}

OBRINDA_API int32_t SymARTISendVarListMP(int32_t channel, uint32_t flags, uint32_t timeout,
                                         SymVarList* list, uint32_t message_flags) {
  const bool single_message = (message_flags & CF_READ_CONSISTENCE) != 0;
  return WithList(channel, list, [&] { return list->StartRead(flags, timeout, single_message); });
}

OBRINDA_API int32_t SymARTISendVarList(int32_t channel, uint32_t flags, uint32_t timeout,
                                       SymVarList* list) {
  return SymARTISendVarListMP(channel, flags, timeout, list, CF_WRITE_CONSISTENCE);
}

OBRINDA_API int32_t SymARTIUpdateVarListBlocks(int32_t channel, uint32_t timeout,
                                               SymVarList* list) {
  return WithList(channel, list, [&] { return list->FinishRead(timeout); });
}

OBRINDA_API int32_t SymARTIGetValues(int32_t channel, SymVarList* list, VarValue*** values,
                                     uint32_t* count) {
  if (values == nullptr || count == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  *values = nullptr;
  *count = 0;
  return WithList(channel, list, [&] { return list->GetValues(values, count); });
}

OBRINDA_API int32_t SymARTIUpdateVarListMP(int32_t channel, uint32_t timeout, SymVarList* list,
                                           VarValue*** values, uint32_t* count,
                                           uint32_t message_flags) {
  if (values == nullptr || count == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  *values = nullptr;
  *count = 0;
  if (SymARTISendVarListMP(channel, ARTI_SYNCHRONOUS, timeout, list, message_flags) == kSymFailed) {
    return kSymFailed;
  }
  if (SymARTIUpdateVarListBlocks(channel, timeout, list) == kSymFailed) return kSymFailed;
  return SymARTIGetValues(channel, list, values, count);
}

OBRINDA_API int32_t SymARTIUpdateVarList(int32_t channel, uint32_t timeout, SymVarList* list,
                                         VarValue*** values, uint32_t* count) {
  return SymARTIUpdateVarListMP(channel, timeout, list, values, count, 0);
}

OBRINDA_API int32_t SymARTIUpdateVarListExt(int32_t channel, uint32_t timeout, SymVarList* list,
                                            const SymOutputPair** pairs, uint32_t* count) {
  if (pairs == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  *pairs = nullptr;
  VarValue** values = nullptr;
  if (SymARTIUpdateVarList(channel, timeout, list, &values, count) == kSymFailed) return kSymFailed;
  return Reporting(channel, [&] {
    *pairs = list->OutputPairs();
    return 0;
  });
}

}  // extern "C"

}  // namespace obrinda::symbolic
