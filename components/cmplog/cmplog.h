// Named loggers, each a ring of entries with up to three backends. Any thread may log at any time.
// A null logger is the default one, "PlcLog"; a logger that is gone counts as an invalid handle.
#pragma once

#include <cstdarg>

#include "components/cmplog/log_backend.h"
#include "components/cmplog/log_types.h"

namespace obrinda {

// Answers the logger of that name if there is one already.
Handle LogCreate(const LogOptions* options, ResultCode* result);
// "PlcLog" and "" give the first logger, whatever its name.
Handle LogOpen(const char* name, ResultCode* result);
ResultCode LogClose(Handle logger);
ResultCode LogDelete(Handle logger);

Handle LogGetFirstLogger(ResultCode* result);
Handle LogGetNextLogger(Handle logger, ResultCode* result);
ResultCode LogGetName(Handle logger, char* buffer, int32_t size);

// The logger's own record: change it only while no other thread uses the logger.
ResultCode LogGetOptions(Handle logger, LogOptions** options);
ResultCode LogEnable(Handle logger);
ResultCode LogDisable(Handle logger);
ResultCode LogSetFilter(Handle logger, uint32_t filter);
// ERR_PARAMETER in the filter's place for an invalid logger.
uint32_t LogGetFilter(Handle logger);

// ERR_FAILED when the logger is disabled, ERR_PARAMETER when its filter lacks the class. What is
// added to the null logger while the runtime is stopped appears in "PlcLog" after the next start.
[[gnu::format(printf, 6, 7)]] ResultCode LogAdd(Handle logger, ComponentId component,
                                                uint32_t log_class, ResultCode error_id,
                                                int32_t info_id, const char* format, ...);
[[gnu::format(printf, 6, 0)]] ResultCode LogAddArg(Handle logger, ComponentId component,
                                                   uint32_t log_class, ResultCode error_id,
                                                   int32_t info_id, const char* format,
                                                   va_list args);

// Whether LogAdd would store a line of this class, for callers whose lines are costly to build.
bool LogTakes(Handle logger, uint32_t log_class);

// Dumps every enabled logger whose type has one of the bits.
ResultCode LogDumpAll(uint32_t type_bits);
// Hands each backend the entries that it has not had yet, unless a dump is running already.
ResultCode LogDumpEntries(Handle logger);

// The backend's instance must live until it is unregistered, or the logger deleted.
ResultCode LogRegisterInterface(Handle logger, uint32_t class_id, LogBackendInterface* backend);
// Waits for a running dump, so that the backend may be freed afterwards.
ResultCode LogUnregisterInterface(Handle logger, LogBackendInterface* backend);

// A queue index is a slot of the ring. The next four answer one, or -1 with the reason in `result`.

// These two answer the index after the entry that they copied, ready for LogGetEntryByQueueIndex,
// and ERR_NO_MORE_ENTRIES when that entry was the newest. A negative index means the oldest.
int32_t LogGetFirstEntry(Handle logger, LogEntry* entry, ResultCode* result);
int32_t LogGetEntryByQueueIndex(Handle logger, int32_t index, LogEntry* entry, ResultCode* result);
// Copies the entry after the index, and answers that entry's own index.
int32_t LogGetNextEntry(Handle logger, int32_t index, LogEntry* entry, ResultCode* result);
// Copies the entry `count` places after the oldest. Answers as LogGetFirstEntry for 0, else as
// LogGetNextEntry.
int32_t LogGetEntryByIndex(Handle logger, int32_t count, LogEntry* entry, ResultCode* result);
ResultCode LogGetEntry(Handle logger, int32_t index, LogEntry* entry);

// The event that CmpLog posts for every entry that a logger stores, and its parameter record.
//
// Its callbacks run on the thread that logs, inside every lock that this thread holds: the library
// logs under its own locks, CVelmor's settings lock, the router's and the gateway client's among
// them. So a callback may call no function of ours that takes a lock, those of CVelmor, the router
// and the gateway client included, and must not wait for another thread. The record, and the
// argument list above all, lives only during the call: copy what is needed there.
inline constexpr uint32_t kEventLogAdd = 0x10001;

struct LogAddEvent {
  Handle logger;
  Word component;
  Word log_class;
  Word error_id;
  Word info_id;
  const char* format;
  va_list* args;  // Shared by all listeners: read it through va_copy.
};

// Interface kInterfaceLogManager of the one instance of kClassLogManager.
struct LogManagerInterface {
  InstanceBase* base;
  decltype(&LogCreate) Create;
  decltype(&LogOpen) Open;
  ApiFunction empty_after_open;
  decltype(&LogDelete) Delete;
  decltype(&LogGetOptions) GetOptions;
  decltype(&LogEnable) Enable;
  decltype(&LogDisable) Disable;
  decltype(&LogSetFilter) SetFilter;
  decltype(&LogGetFilter) GetFilter;
  decltype(&LogAdd) Add;
  ApiFunction empty_after_add;
  decltype(&LogDumpAll) DumpAll;
  decltype(&LogDumpEntries) DumpEntries;
  decltype(&LogRegisterInterface) RegisterInterface;
  decltype(&LogUnregisterInterface) UnregisterInterface;
};

}  // namespace obrinda
