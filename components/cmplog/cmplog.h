// Named loggers, each a ring of entries with up to three backends. Any thread may log at any time.
// A null logger is the default one, "PlcLog".
#pragma once

#include <cstdarg>

#include "components/cm/types.h"

namespace obrinda {

enum LogClass : uint32_t {
  kLogInfo = 0x01,
  kLogWarning = 0x02,
  kLogError = 0x04,
  kLogException = 0x08,
  kLogDebug = 0x10,
  kLogPrint = 0x20,
  kLogDeviceTrace = 0x40,
  kLogRelativeTime = 0x80,
};

[[gnu::format(printf, 6, 7)]] ResultCode LogAdd(Handle logger, ComponentId component,
                                                uint32_t log_class, ResultCode error_id,
                                                int32_t info_id, const char* format, ...);
[[gnu::format(printf, 6, 0)]] ResultCode LogAddArg(Handle logger, ComponentId component,
                                                   uint32_t log_class, ResultCode error_id,
                                                   int32_t info_id, const char* format,
                                                   va_list args);

}  // namespace obrinda
