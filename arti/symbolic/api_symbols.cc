// The exported functions that load a channel's symbols and look into them.
#include "arti/symbolic/symbol_table_man.h"

namespace obrinda::symbolic {
namespace {

// Only zero selects little endian; 1 and 255 alike give kBig.
ByteOrder OrderOf(uint8_t motorola) { return motorola != 0 ? ByteOrder::kBig : ByteOrder::kLittle; }

// Copies nothing: the caller gets a pointer into the entry's current SymbolFile, so it lasts no
// longer than that file does. Either output may be null and is then skipped, as when
// SymARTILoadSDD wants the load alone. An empty list gives a null pointer with count 0.
void HandOut(const SymbolChannelEntry& entry, const SymbolListEntry** symbols, uint32_t* count) {
  const SymbolList& list = entry.file->symbols;
  if (symbols != nullptr) *symbols = list.empty() ? nullptr : list.data();
  if (count != nullptr) *count = list.size();
}

}  // namespace

extern "C" {

// Loads and hands out within one WithEntry call, so that pointer and count describe the same
// SymbolFile. The unnamed parameter is ignored.
OBRINDA_API int32_t SymARTILoadSymbolsFromFile(int32_t channel, uint8_t motorola, uint32_t timeout,
                                               int32_t, const SymbolListEntry** symbols,
                                               uint32_t* count, const char* plc_file) {
  return WithEntry(channel, [&](SymbolChannelEntry& entry) {
    const int32_t result =
        GetSymbolTableMan().FillSymbolList(entry, OrderOf(motorola), timeout, plc_file);
    // After a failed load the caller's outputs keep whatever they held before.
    if (result == 0) HandOut(entry, symbols, count);
    return result;
  });
}

OBRINDA_API int32_t SymARTILoadSymbols(int32_t channel, uint8_t motorola, uint32_t timeout,
                                       int32_t reserved, const SymbolListEntry** symbols,
                                       uint32_t* count) {
  // Taken before the load and held to the end, so that the closing log line can still use the
  // entry and see whether it was closed on the way. It may be null, which LogChannel accepts.
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: ->SymARTILoadSymbols(ulChannel=%d, ...)",
             channel);
  const int32_t loaded =
      SymARTILoadSymbolsFromFile(channel, motorola, timeout, reserved, symbols, count, nullptr);
  // Another thread may have closed the channel meanwhile.
  const bool gone = loaded == 0 && entry != nullptr && !entry->open;
  LogChannel(entry.get(), loaded != 0 ? kLogDebug : kLogError,
             "ARTISymbol: <-SymARTILoadSymbols(bResult=%d)%s", loaded,
             gone ? " -> lError=SYMARTI_NO_SYMBOLS" : "");
  return loaded;
}

// Takes the symbols from a local file, so the timeout is ignored. The outcome travels in `loaded`
// and not in the result of WithEntry, because LoadLocalFile can also answer an empty value, which
// is neither 0 nor an error code.
OBRINDA_API int32_t SymARTILoadSymbolsOfflineFromFile(int32_t channel, uint8_t motorola, uint32_t,
                                                      int32_t, const SymbolListEntry** symbols,
                                                      uint32_t* count, const char* local_file) {
  bool loaded = false;
  WithEntry(channel, [&](SymbolChannelEntry& entry) -> int32_t {
    if (local_file == nullptr) return SYMARTI_BAD_PARAMETER;
    const auto result = GetSymbolTableMan().LoadLocalFile(entry, OrderOf(motorola), local_file);
    loaded = result == 0;
    if (loaded) HandOut(entry, symbols, count);
    // An empty result goes on as 0 although the load failed: `loaded` stays false, because an
    // empty optional does not equal 0, and the caller gets kSymFailed.
    return result.value_or(0);
  });
  return loaded ? kSymDone : kSymFailed;
}

// Loads without handing anything out; both outputs are null, which HandOut skips.
OBRINDA_API int32_t SymARTILoadSDD(int32_t channel, uint8_t motorola, uint32_t timeout) {
  return SymARTILoadSymbols(channel, motorola, timeout, 0, nullptr, nullptr);
}

OBRINDA_API int32_t SymARTIGetSymbols(int32_t channel, const SymbolListEntry** symbols,
                                      uint32_t* count) {
  // Here both outputs are required, unlike in the load functions. A list without symbols still
  // counts as success and gives null and 0.
  if (symbols == nullptr || count == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  return WithEntry(channel, [&](const SymbolChannelEntry& entry) {
    HandOut(entry, symbols, count);
    return 0;
  });
}

// Refused with SYMARTI_BUSY while a list is being read or written; see ClearSymbols.
OBRINDA_API int32_t SymARTIDeleteSymbols(int32_t channel) {
  return WithEntry(channel, ClearSymbols);
}

OBRINDA_API int32_t SymARTIGetState(int32_t channel, uint32_t timeout) {
  // This start value is also the answer for each error that has no state of its own, such as a
  // busy channel.
  int32_t state = SYMARTI_SDD_FAILED;
  WithEntry(channel, [&](SymbolChannelEntry& entry) {
    const int32_t result = CheckIdentity(entry, timeout);
    if (result == 0) state = SYMARTI_SDD_SAME;
    if (result == SYMARTI_SYMBOLS_CHANGED) state = SYMARTI_SDD_CHANGED;
    if (result == SYMARTI_NO_PROJECT) state = SYMARTI_SDD_NOPROJECT;
    // "Changed" and "no project" are valid answers to this question, so they go on as 0. An error
    // code is passed on only when the state is still SYMARTI_SDD_FAILED.
    return state == SYMARTI_SDD_FAILED ? result : 0;
  });
  return state;
}

// Reloads the symbols only when the controller reports another project than the loaded one. The
// check and the reload are separate calls that each go through WithEntry, so the entry is not
// locked from one to the other.
OBRINDA_API int32_t SymARTIUpdateSDD(int32_t channel, uint32_t timeout) {
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  if (entry == nullptr) return Report(channel, SYMARTI_NO_SYMBOLS);
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: ->SymARTIUpdateSDD(ulChannel=%d, ulTimeout=%ud)",
             channel, timeout);

  const int32_t state = SymARTIGetState(channel, timeout);
  if (state == SYMARTI_SDD_NOPROJECT) {
    LogChannel(entry.get(), kLogError,
               "ARTISymbol: <-SymARTIUpdateSDD(bState=SYMARTI_SDD_NOPROJECT)");
    return Report(channel, SYMARTI_NO_PROJECT);
  }
  // Both "same" and "failed" end here, with the state as the answer and the loaded symbols left
  // alone.
  if (state != SYMARTI_SDD_CHANGED) {
    LogChannel(entry.get(), kLogDebug, "ARTISymbol: <-SymARTIUpdateSDD(bState=%d)", state);
    return state;
  }
  // Repeats the entry's present byte order as the 1 or 0 that OrderOf turns back into the same
  // value.
  if (SymARTILoadSDD(channel, entry->order == ByteOrder::kBig ? 1 : 0, timeout) == kSymFailed) {
    LogChannel(entry.get(), kLogError, "ARTISymbol: <-SymARTIUpdateSDD(bResult=%d)", kSymFailed);
    return SYMARTI_SDD_FAILED;
  }
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: <-SymARTIUpdateSDD(bState=SYMARTI_SDD_CHANGED)");
  // Still SYMARTI_SDD_CHANGED after a successful reload, which tells the caller to fetch symbols
  // and type descriptions again.
  return state;
}

// Answers from memory, without asking the controller. 0 stands for a channel without an entry as
// well as for cleared symbols, and this function reports no error for either.
OBRINDA_API uint32_t SymARTIGetSDBProjectID(int32_t channel) {
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  if (entry == nullptr) return 0;
  // The project id is one of the fields that the entry's lock guards.
  const Guard guard(entry->lock);
  return entry->project_id;
}

OBRINDA_API uint32_t SymARTIGetNumOfSymbols(int32_t channel) {
  uint32_t count = 0;
  WithEntry(channel, [&](const SymbolChannelEntry& entry) {
    count = entry.file->symbols.size();
    // An empty list is reported as an error, so a count of 0 comes with SYMARTI_NO_SYMBOLS.
    return count != 0 ? 0 : SYMARTI_NO_SYMBOLS;
  });
  return count;
}

// The answer points into the loaded list and has the lifetime described at HandOut; it is null on
// failure.
OBRINDA_API const SymbolListEntry* SymARTIGetSymbolDescByIndex(int32_t channel, uint32_t index) {
  const SymbolListEntry* symbol = nullptr;
  WithEntry(channel, [&](const SymbolChannelEntry& entry) -> int32_t {
    const SymbolList& symbols = entry.file->symbols;
    if (symbols.empty()) {
      LogChannel(&entry, kLogError,
                 "ARTISymbol: SymARTIGetSymbolDescByIndex(ulChannel=%d, ulIndex=%u) failed with "
                 "SYMARTI_NO_SYMBOLS",
                 channel, index);
      return SYMARTI_NO_SYMBOLS;
    }
    // Indices start at 0: with 5 symbols, index 4 is the last one and 5 gives SYMARTI_EOT. The
    // empty list was sorted out above to get its own error code.
    if (index >= symbols.size()) {
      LogChannel(&entry, kLogError,
                 "ARTISymbol: SymARTIGetSymbolDescByIndex(ulChannel=%d, ulIndex=%u) failed with "
                 "SYMARTI_EOT (%u symbols)",
                 channel, index, symbols.size());
      return SYMARTI_EOT;
    }
    symbol = &symbols[index];
    return 0;
  });
  return symbol;
}

OBRINDA_API uint32_t SymARTIGetNumOfTypes(int32_t channel) {
  uint32_t count = 0;
  WithEntry(channel, [&](const SymbolChannelEntry& entry) -> int32_t {
    count = entry.file->types.size();
    if (count != 0) {
      LogChannel(&entry, kLogDebug, "ARTISymbol: <-SymARTIGetNumOfTypes(ulChannel=%d) -> %u types",
                 channel, count);
      return 0;
    }
    // With no types at hand, the open flag decides the error: a closed channel is said to have no
    // symbols, an open one to have no types.
    LogChannel(&entry, kLogError, "ARTISymbol: SymARTIGetNumOfTypes(ulChannel=%d) failed with %s",
               channel, entry.open ? "SYMARTI_NO_TYPES" : "SYMARTI_NO_SYMBOLS");
    return entry.open ? SYMARTI_NO_TYPES : SYMARTI_NO_SYMBOLS;
  });
  return count;
}

OBRINDA_API const TypeListEntry* SymARTIGetTypeInfo(int32_t channel, uint32_t type_id) {
  const TypeListEntry* type = nullptr;
  WithEntry(channel, [&](const SymbolChannelEntry& entry) -> int32_t {
    const TypeList& types = entry.file->types;
    // Serves the log lines only. The lookup compares the unsigned value, so 0xFFFFFFFF is logged
    // as -1 and fails the range check below.
    const auto id = static_cast<int32_t>(type_id);
    if (!entry.open) {
      LogChannel(&entry, kLogError,
                 "ARTISymbol: SymARTIGetTypeInfo(ulChannel=%d, ulTypeId=%d) failed with "
                 "SYMARTI_NO_SYMBOLS",
                 channel, id);
      return SYMARTI_NO_SYMBOLS;
    }
    // Also covers the empty list, where no id is in range; the log line then shows the list
    // address as 0.
    if (type_id >= types.size()) {
      LogChannel(&entry, kLogError,
                 "ARTISymbol: SymARTIGetTypeInfo(ulChannel=%d, ulTypeId=%d) failed with "
                 "SYMARTI_NO_TYPES (pTypeList=0x%zx)",
                 channel, id, types.empty() ? size_t{0} : reinterpret_cast<size_t>(&types[0]));
      return SYMARTI_NO_TYPES;
    }
    type = &types[type_id];
    return 0;
  });
  return type;
}

// Moves the browse position to the named symbol and answers its index, or -1. An unknown name
// leaves the old position in force.
OBRINDA_API int32_t SymARTISetBrowseEntry(int32_t channel, const char* name) {
  int32_t position = -1;
  if (name == nullptr) {
    SymARTISetLastError(channel, SYMARTI_BAD_PARAMETER);
    return position;
  }
  WithEntry(channel, [&](SymbolChannelEntry& entry) -> int32_t {
    if (entry.file->symbols.empty()) return SYMARTI_NO_SYMBOLS;
    const auto index = entry.file->symbols.Find(name);
    if (!index) return SYMARTI_UNKNOWN_SYMBOL;
    entry.browse_position = *index;
    position = static_cast<int32_t>(*index);
    return 0;
  });
  return position;
}

// Moves on first and answers afterwards. From position 0 in a list of three, the calls give the
// symbols at 1 and 2, then null with SYMARTI_EOT; the symbol at the starting position itself comes
// from SymARTIGetSymbolDesc.
OBRINDA_API const char* SymARTIGetNextSymbol(int32_t channel) {
  const char* name = nullptr;
  WithEntry(channel, [&](SymbolChannelEntry& entry) -> int32_t {
    const SymbolList& symbols = entry.file->symbols;
    if (symbols.empty()) return SYMARTI_NO_SYMBOLS;
    // At the end the position stays on the last symbol, so further calls give SYMARTI_EOT again.
    if (entry.browse_position + 1 >= symbols.size()) return SYMARTI_EOT;
    name = symbols[++entry.browse_position].name;
    return 0;
  });
  return name;
}

// Describes the symbol at the browse position without moving it, so it can follow each
// SymARTISetBrowseEntry or SymARTIGetNextSymbol.
OBRINDA_API const SymbolListEntry* SymARTIGetSymbolDesc(int32_t channel) {
  const SymbolListEntry* symbol = nullptr;
  WithEntry(channel, [&](const SymbolChannelEntry& entry) -> int32_t {
    if (entry.file->symbols.empty()) return SYMARTI_NO_SYMBOLS;
    symbol = &entry.file->symbols[entry.browse_position];
    return 0;
  });
  return symbol;
}

}  // extern "C"

}  // namespace obrinda::symbolic
