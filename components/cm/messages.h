// The manager's log lines, and the info ids by which a reader of the log tells them apart.
#pragma once

#include "components/cmplog/cmplog.h"

namespace obrinda::cm {

// A line that opens or closes a round of hooks has its id in the table of those rounds.
enum InfoId : int32_t {
  kNoInfo = 0,
  kBasicChecksFailed = 2,
  kNoConfiguration = 3,
  kProductName = 4,
  kProductVersion = 6,
  kSystemComponent = 7,
  kLoadingComponents = 10,
  kComponentNotLoaded = 12,
  kComponentsLoaded = 13,
  kCallingEntries = 14,
  kEntryCalled = 15,
  kEntryFailed = 16,
  kEntriesCalled = 17,
  kImporting = 21,
  kImportFailed = 22,
  kImportsDone = 23,
  kReady = 34,
  kShutdown = 35,
  kShutdownDone = 36,
  kComponentInitHooks = 49,
  kComponentExitHooks = 50,
  kSwap16UnsignedFailed = 60,
  kSwap16SignedFailed = 61,
  kSwap32UnsignedFailed = 62,
  kSwap32SignedFailed = 63,
};

[[gnu::format(printf, 2, 3)]] void LogInfo(int32_t info_id, const char* format, ...);
// With the error id ERR_FAILED.
[[gnu::format(printf, 2, 3)]] void LogError(int32_t info_id, const char* format, ...);

}  // namespace obrinda::cm
