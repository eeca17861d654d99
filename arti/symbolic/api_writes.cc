// The exported functions that write variables.
#include <memory>

#include "arti/symbolic/var_list.h"

namespace obrinda::symbolic {
namespace {

// Tells which kind of caller Write serves: kFull comes with bare value pointers, kReduced with
// pairs that carry a size as well.
enum class WriteMode { kFull, kReduced };

bool AsksConsistency(uint32_t message_flags) { return (message_flags & CF_WRITE_CONSISTENCE) != 0; }

// Does a whole write in one call: checks that mode and list agree, sends the values, then waits
// for the outcome with FinishWrite. Both steps get the full timeout, so together they may take up
// to twice as long. The callers run it inside WithList.
int32_t Write(VarList& list, WriteMode mode, uint32_t timeout, const void* const* values,
              uint32_t message_flags) {
  const auto fail = [&](int32_t error, const char* reason) {
    LogChannel(&list.entry(), kLogError, "   SymARTIWriteVarListMP(): %s", reason);
    return error;
  };
  // Bare value pointers say nothing about sizes, so a list defined with reduced sizes must be
  // written through the functions that take pairs.
  if (mode == WriteMode::kFull && list.has_reduced_sizes()) {
    return fail(SYMARTI_WRITE_MODE, "ulWriteMode == FULL but reduced write size");
  }
  // The reverse case: pairs are accepted only for a list that was defined with reduced sizes.
  if (mode == WriteMode::kReduced && !list.has_reduced_sizes()) {
    return fail(SYMARTI_WRITE_MODE, "ulWriteMode == REDUCED but no reduced sizes");
  }
  if (const int32_t error =
          list.StartWrite(ARTI_SYNCHRONOUS, timeout, values, AsksConsistency(message_flags))) {
    return fail(error, "-> SymARTISendWriteVarListMP() failed");
  }
  const int32_t error = list.FinishWrite(timeout);
  return error != 0 ? fail(error, "-> SymARTIUpdateWriteVarListBlocks() failed") : 0;
}

}  // namespace

extern "C" {

// Only starts the write. The caller completes it with SymARTIUpdateWriteVarListBlocks, whereas
// SymARTIWriteVarListMP does both steps itself.
OBRINDA_API int32_t SymARTISendWriteVarListMP(int32_t channel, uint32_t flags, uint32_t timeout,
                                              SymVarList* list, const void* const* values,
                                              uint32_t message_flags) {
  if (values == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  return WithList(channel, list, [&] {
    return list->StartWrite(flags, timeout, values, AsksConsistency(message_flags));
  });
}

// The variants without message flags ask for a consistent write by default.
OBRINDA_API int32_t SymARTISendWriteVarList(int32_t channel, uint32_t flags, uint32_t timeout,
                                            SymVarList* list, const void* const* values) {
  return SymARTISendWriteVarListMP(channel, flags, timeout, list, values, CF_WRITE_CONSISTENCE);
}

OBRINDA_API int32_t SymARTIUpdateWriteVarListBlocks(int32_t channel, uint32_t timeout,
                                                    SymVarList* list) {
  return WithList(channel, list, [&] { return list->FinishWrite(timeout); });
}

// Collects the outcome of the channel's last write, which is known to the entry and not to the
// caller, as no list is passed in.
OBRINDA_API int32_t SymARTIWriteResult(int32_t channel) {
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  if (entry == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  const Guard guard(entry->lock);
  // Taking the pointer out lets a result be fetched once. A second call without another write in
  // between finds null and reports SYMARTI_BAD_PARAMETER.
  VarList* list = std::exchange(entry->last_write, nullptr);
  return Report(channel, list != nullptr ? list->WriteResult() : SYMARTI_BAD_PARAMETER);
}

OBRINDA_API int32_t SymARTIWriteVarListMP(int32_t channel, int32_t, uint32_t timeout,
                                          SymVarList* list, const void* const* values,
                                          uint32_t message_flags) {
  if (list == nullptr || values == nullptr) {
    // The temporary EntryPtr lives until the end of the statement, so the raw pointer stays valid
    // for the whole call. LogChannel does nothing for a null entry.
    LogChannel(GetSymbolTableMan().FindEntry(channel).get(), kLogError,
               "   SymARTIWriteVarListMP(): invalid handle");
    return Report(channel, SYMARTI_BAD_PARAMETER);
  }
  return WithList(channel, list,
                  [&] { return Write(*list, WriteMode::kFull, timeout, values, message_flags); });
}

OBRINDA_API int32_t SymARTIWriteVarList(int32_t channel, int32_t ignored, uint32_t timeout,
                                        SymVarList* list, const void* const* values) {
  return SymARTIWriteVarListMP(channel, ignored, timeout, list, values, CF_WRITE_CONSISTENCE);
}

// Writes a list with a size beside each value. `pairs` must have as many elements as the list has
// variables, in the same order.
OBRINDA_API int32_t SymARTIWriteVarListExtMP(int32_t channel, int32_t, uint32_t timeout,
                                             SymVarList* list, const SymWritePair* pairs,
                                             uint32_t message_flags) {
  if (pairs == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  return WithList(channel, list, [&]() -> int32_t {
    // The sizes were fixed when the list was defined, so pairs that differ from them are refused
    // before anything is sent. A list without reduced sizes passes here and is turned down by
    // Write.
    if (list->has_reduced_sizes() && !list->Matches(pairs)) return SYMARTI_WRITE_MODE;
    // Write takes bare pointers, so they are picked out of the pairs. Only pointers are copied,
    // and the vector outlives the write because Write finishes it before returning.
    std::vector<const void*> values(list->count());
    for (size_t i = 0; i < values.size(); ++i) values[i] = pairs[i].value;
    return Write(*list, WriteMode::kReduced, timeout, values.data(), message_flags);
  });
}

OBRINDA_API int32_t SymARTIWriteVarListExt(int32_t channel, int32_t ignored, uint32_t timeout,
                                           SymVarList* list, const SymWritePair* pairs) {
  return SymARTIWriteVarListExtMP(channel, ignored, timeout, list, pairs, CF_WRITE_CONSISTENCE);
}

// Defines a list for this one write and destroys it on each way out, so nothing is left for the
// caller to delete. A caller that writes the same variables repeatedly saves the definition by
// keeping a list of its own.
OBRINDA_API int32_t SymARTIWriteVarsMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                       const char* const* names, uint32_t count,
                                       const void* const* values, uint32_t message_flags) {
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  const std::unique_ptr<SymVarList> list(
      SymARTIDefineVarListMP(channel, timeout, names, count, SYMARTI_LIST_WRITE, message_flags));
  if (list == nullptr) {
    LogChannel(entry.get(), kLogError,
               "SymARTIWriteVarsMP(): -> SymARTIDefineVarListMP() failed, hVarList = NULL");
    return kSymFailed;
  }
  // A write split over several blocks cannot be consistent. With 2 blocks and CF_WRITE_CONSISTENCE
  // the call fails here, before any value is sent; without the flag the same 2 blocks are written.
  if (AsksConsistency(message_flags) && list->write_block_count() > 1) {
    LogChannel(entry.get(), kLogError,
               "SymARTIWriteVarsMP(): CF_WRITE_CONSISTENCE is set but ulMsgWriteCount=%zu",
               list->write_block_count());
    return Report(channel, SYMARTI_WRITE_INCONSISTENT);
  }
  if (SymARTIWriteVarListMP(channel, ignored, timeout, list.get(), values, message_flags) ==
      kSymDone) {
    return kSymDone;
  }
  LogChannel(entry.get(), kLogError, "SymARTIWriteVarsMP(): SymARTIWriteVarListMP() failed");
  return kSymFailed;
}

OBRINDA_API int32_t SymARTIWriteVars(int32_t channel, int32_t ignored, uint32_t timeout,
                                     const char* const* names, uint32_t count,
                                     const void* const* values) {
  const int32_t written =
      SymARTIWriteVarsMP(channel, ignored, timeout, names, count, values, CF_WRITE_CONSISTENCE);
  if (written == kSymFailed) {
    LogChannel(GetSymbolTableMan().FindEntry(channel).get(), kLogError,
               "SymARTIWriteVars(): SymARTIWriteVarsMP() failed");
  }
  return written;
}

// The same pairs serve twice: their sizes define the list, then their values are written through
// it. `pairs` therefore needs `count` elements.
OBRINDA_API int32_t SymARTIWriteVarsExtMP(int32_t channel, int32_t ignored, uint32_t timeout,
                                          const char* const* names, uint32_t count,
                                          const SymWritePair* pairs, uint32_t message_flags) {
  if (pairs == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  const std::unique_ptr<SymVarList> list(SymARTIDefineVarListExtMP(
      channel, timeout, names, count, pairs, SYMARTI_LIST_WRITE, message_flags));
  // The list is owned by the unique_ptr, so both this return and the next one free what was
  // defined.
  if (list == nullptr) return kSymFailed;
  return SymARTIWriteVarListExtMP(channel, ignored, timeout, list.get(), pairs, message_flags);
}

OBRINDA_API int32_t SymARTIWriteVarsExt(int32_t channel, int32_t ignored, uint32_t timeout,
                                        const char* const* names, uint32_t count,
                                        const SymWritePair* pairs) {
  return SymARTIWriteVarsExtMP(channel, ignored, timeout, names, count, pairs,
                               CF_WRITE_CONSISTENCE);
}

}  // extern "C"

}  // namespace obrinda::symbolic
