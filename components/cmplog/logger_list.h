// The loggers in the order of their creation, and the boot ring that stands in for them while the
// runtime is stopped. Whoever has found a logger keeps it alive, even if it is deleted meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "components/cmplog/logger.h"

namespace obrinda::logging {

using LoggerList = std::vector<std::shared_ptr<Logger>>;

// What a logger has where the settings say nothing.
inline constexpr LogOptions kDefaultOptions{
    .enable = 1,
    .type = kLogTypeNormal | kLogStampRtc | kLogNotSwitchable | kLogDumpAlways,
    .filter = kLogInfo | kLogWarning | kLogError | kLogException,
    .max_entries = kDefaultMaxEntries,
    .max_file_size = 100000,
    .max_files = 3,
};

// Makes the list with "PlcLog" in it, which takes over the boot ring's entries.
void CreateLoggerList();
void DestroyLoggerList();
bool HasLoggerList();

LoggerList AllLoggers();
// For the walk in every cycle, which must not allocate: the first logger from that position on that
// is active for one of the type bits and has entries to dump, with the position moved to it; null
// at the end.
std::shared_ptr<Logger> NextToDump(size_t& position, uint32_t type_bits);
// Null for a handle that is not, or no longer, a logger.
std::shared_ptr<Logger> FindLogger(Handle handle);

// False, and nothing is stored, while the list exists.
bool AddToBootRing(const LogEntry& entry);

}  // namespace obrinda::logging
