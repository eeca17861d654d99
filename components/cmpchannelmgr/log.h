// The channel manager's lines in the default log.
#pragma once

#include "components/cmplog/cmplog.h"

namespace obrinda::channel {

[[gnu::format(printf, 2, 3)]] inline void Log(uint32_t log_class, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCmpChannelMgr, log_class, ERR_OK, 0, format, args);
  va_end(args);
}

}  // namespace obrinda::channel
