// Printing to the debug output, which is also the default logger's backend. A text is cut after 511
// characters. Any thread; needs no started runtime.
#pragma once

#include <cstdarg>

#include "components/cm/types.h"

namespace obrinda {

[[gnu::format(printf, 1, 2)]] ResultCode SysOutPrintf(const char* format, ...);
[[gnu::format(printf, 1, 0)]] ResultCode SysOutVPrintf(const char* format, va_list args);
// The same as SysOutPrintf.
[[gnu::format(printf, 1, 2)]] ResultCode SysOutDebug(const char* format, ...);
// Puts the local time of day in front.
[[gnu::format(printf, 1, 0)]] ResultCode SysOutDebugArg(const char* format, va_list args);

// Interface kInterfaceDebugOutput of the one instance of kClassSysOut.
struct DebugOutputInterface {
  InstanceBase* base;
  decltype(&SysOutPrintf) Printf;
  decltype(&SysOutVPrintf) VPrintf;
  decltype(&SysOutDebug) Debug;
  decltype(&SysOutDebugArg) DebugArg;
};

}  // namespace obrinda
