// The exported functions for channels, settings and the controller's services.
#include "arti/symbolic/symbol_table_man.h"

namespace obrinda::symbolic {

extern "C" {

OBRINDA_API int32_t SymARTIGetVersion() { return ARTIGetVersion(); }

OBRINDA_API const char* SymARTIGetVersionString() { return ARTIGetVersionString(); }

OBRINDA_API SymARTIErrorCode SymARTIGetLastError(int32_t channel) {
  if (channel == SYMARTI_BAD_COMM) return GetSymbolTableMan().last_error;
  if (GetSymbolTableMan().FindEntry(channel) == nullptr) return ARTI_ERR_BAD_CHANNEL;
  int32_t error = 0;
  const int32_t result = ARTIGetLastError(channel, &error);
  return result < 0 ? result : error;
}

OBRINDA_API void SymARTISetLastError(int32_t channel, SymARTIErrorCode error) {
  if (channel == SYMARTI_BAD_COMM) {
    GetSymbolTableMan().last_error = error;
  } else {
    ARTISetLastError(channel, error);
  }
}

OBRINDA_API int32_t SymARTIOpenChannelLogged(const ARTIDriverDesc* driver, int32_t reserved,
                                             int32_t buffer_size, uint16_t hw_type,
                                             uint16_t hw_version, ObrindaHandle logger,
                                             uint8_t logging) {
  SymbolTableMan& manager = GetSymbolTableMan();
  if (logging != 0) {
    manager.SetLogger(logger);
    manager.Log(kLogInfo, "SymARTI: V %s", SymARTIGetVersionString());
    manager.Log(kLogDebug, "ARTISymbol: ->SymARTIOpenChannelLogged(...)");
  }
  const auto fail = [&](int32_t error, const char* what) -> int32_t {
    manager.last_error = error;
    if (logging != 0) {
      manager.Log(kLogError, "ARTISymbol: <-SymARTIOpenChannelLogged(%s=SYMARTI_BAD_COMM)", what);
    }
    return SYMARTI_BAD_COMM;
  };

  if (driver == nullptr) return fail(SYMARTI_BAD_PARAMETER, "bResult");
  const int32_t channel =
      ARTIOpenChannelLogged(driver->type, &driver->params, reserved, buffer_size, manager.logger());
  if (channel < 0) return fail(channel, "lChannel");
  const EntryPtr entry = manager.MakeEntry(channel);
  if (entry == nullptr) {
    ARTICloseChannel(channel);
    return fail(SYMARTI_NO_ENTRY, "bChannel");
  }

  entry->logging = logging != 0;
  entry->adopts_project = (manager.special_mode & SYMARTI_MODE_ADOPT_PROJECT) != 0;
  if (hw_type != 0) ARTISetHWDesc(channel, hw_type, hw_version);
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: <-SymARTIOpenChannelLogged(lChannel=%d)",
             channel);
  return channel;
}

OBRINDA_API int32_t SymARTIOpenChannelExt(const ARTIDriverDesc* driver, int32_t reserved,
                                          int32_t buffer_size, uint16_t hw_type,
                                          uint16_t hw_version) {
  return SymARTIOpenChannelLogged(driver, reserved, buffer_size, hw_type, hw_version, nullptr, 0);
}

OBRINDA_API int32_t SymARTIOpenChannel(const ARTIDriverDesc* driver, int32_t reserved,
                                       int32_t buffer_size) {
  return SymARTIOpenChannelExt(driver, reserved, buffer_size, 0, 0);
}

OBRINDA_API int32_t SymARTICloseChannel(int32_t channel) {
  // The entry goes first: once the channel is closed, another open may get its number.
  const EntryPtr entry = GetSymbolTableMan().RemoveEntry(channel);
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: ->SymARTICloseChannel(ulChannel=%d)", channel);
  const int32_t closed = Report(channel, ARTICloseChannel(channel));
  LogChannel(entry.get(), kLogDebug, "ARTISymbol: <-SymARTICloseChannel(bResult=%d)", closed);
  return closed;
}

OBRINDA_API int32_t SymARTIGetCommBufferSize(int32_t channel) {
  return ARTIGetCommBufferSize(channel);
}

OBRINDA_API int32_t SymARTISetCommBufferSize(int32_t channel, int32_t size) {
  return ARTISetCommBufferSize(channel, size);
}

OBRINDA_API const char* SymARTISetSymbolFilePath(const char* directory) {
  return CatchingExhaustion(nullptr, [&] { return GetSymbolTableMan().SetDirectory(directory); });
}

OBRINDA_API void SymARTISetSpecialMode(int32_t mode) { GetSymbolTableMan().special_mode = mode; }

OBRINDA_API int32_t SymARTISetIdentityCheck(int32_t channel, uint8_t check) {
  const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
  if (entry == nullptr) return Report(channel, SYMARTI_BAD_PARAMETER);
  entry->checks_identity = check == 1;
  return kSymDone;
}

OBRINDA_API int32_t SymARTILogin(int32_t channel, uint32_t flags, uint32_t timeout) {
  return Report(channel, ARTILogin(channel, flags, timeout));
}

OBRINDA_API int32_t SymARTILoginResult(int32_t channel) {
  return Report(channel, ARTIResultLogin(channel));
}

OBRINDA_API int32_t SymARTILoginResultEx(int32_t channel, int32_t* buffer_size) {
  return Report(channel, ARTIResultLoginEx(channel, buffer_size));
}

OBRINDA_API int32_t SymARTILogout(int32_t channel, uint32_t flags, uint32_t timeout) {
  return Report(channel, ARTILogout(channel, flags, timeout));
}

OBRINDA_API int32_t SymARTILogoutResult(int32_t channel) {
  return Report(channel, ARTIResultLogout(channel));
}

OBRINDA_API int32_t SymARTIGetPLCState(int32_t channel, uint32_t flags, uint32_t timeout) {
  return Report(channel, ARTIGetRTState(channel, flags, timeout));
}

OBRINDA_API int32_t SymARTIGetPLCStateResult(int32_t channel, uint8_t* state) {
  return Report(channel, ARTIResultGetRTState(channel, state));
}

OBRINDA_API int32_t SymARTIDownloadFile(int32_t channel, uint32_t flags, uint32_t timeout,
                                        const char* local_name, const char* plc_name,
                                        ObrindaHandle event) {
  return Report(channel, ARTIPutFileExt(channel, flags, timeout, local_name, plc_name, event));
}

OBRINDA_API int32_t SymARTIDownloadFileResult(int32_t channel) {
  return Report(channel, ARTIResultPutFileExt(channel));
}

OBRINDA_API int32_t SymARTIStopDownloadFile(int32_t channel) { return ARTIStopTransfer(channel); }

OBRINDA_API int32_t SymARTIGetDownloadState(int32_t channel, int32_t* percent, int32_t* total) {
  const int32_t state = ARTIGetTransferState(channel, percent, total);
  return Report(channel, state) != 0 ? state : 0;
}

}  // extern "C"

}  // namespace obrinda::symbolic
