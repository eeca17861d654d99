// Starting, watching and ending other programs. Arguments are parted at white space outside double
// quotes, and no shell sees them. One thread at a time for each handle.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

inline constexpr uint32_t kCreateSuspended = 4;

enum ProcessState : int32_t { kProcessRunning = 1, kProcessEnded = 2 };

enum ProcessPriority : uint32_t { kPriorityRealtime, kPriorityHigh, kPriorityNormal, kPriorityLow };

// 1 when the program was started, 0 when that failed, -1 when its name has no '.'.
int32_t SysProcessExecuteCommand(const char* command, ResultCode* result);

Handle SysProcessCreate(const char* program, const char* arguments, uint32_t flags,
                        ResultCode* result);
Handle SysProcessGetCurrentHandle(ResultCode* result);
// The program runs on.
ResultCode SysProcessFreeHandle(Handle process);
// Frees the handle, unless it fails.
ResultCode SysProcessTerminate(Handle process);
ResultCode SysProcessResume(Handle process);
ResultCode SysProcessGetState(Handle process, int32_t* state);
uint32_t SysProcessGetOSId(Handle process, ResultCode* result);

// Not offered: ERR_NOT_IMPLEMENTED.
ResultCode SysProcessSetPriority(Handle process, uint32_t priority);
ResultCode SysProcessGetPriority(Handle process, uint32_t* priority);
ResultCode SysProcessSetProcessorId(Handle process, int32_t processor);

}  // namespace obrinda
