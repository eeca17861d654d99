// The name and the log lines of the gateway client's TCP driver.
#pragma once

#include "components/cmplog/cmplog.h"

namespace obrinda::gwtcp {

inline constexpr char kName[] = "CmpGwClientCommDrvTcp";

[[gnu::format(printf, 2, 3)]] inline void LogError(ResultCode error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCmpGwClientCommDrvTcp, kLogError, error, 0, format, args);
  va_end(args);
}

}  // namespace obrinda::gwtcp
