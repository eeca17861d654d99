// The monotonic time base of every time-out and cycle. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Wraps after 49 days, so only differences mean anything.
uint32_t SysTimeGetMs();
ResultCode SysTimeGetUs(uint64_t* microseconds);
ResultCode SysTimeGetNs(uint64_t* nanoseconds);

inline uint32_t MsSince(uint32_t start) { return SysTimeGetMs() - start; }

}  // namespace obrinda
