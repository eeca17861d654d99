// What depends on the processor: atomic bits, calls into controller programs, stack frames.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Atomic, also between processes. ERR_OK when this call changed the bit, else ERR_FAILED.
ResultCode SysCpuTestAndSet(void* address, int32_t bit);
ResultCode SysCpuTestAndReset(void* address, int32_t bit);

// The function leaves its outputs in the block.
ResultCode SysCpuCallIecFuncWithParams(ApiFunction function, void* block, uint32_t size);

// A frame begins with the previous frame's address, the return address and the instance. Steps to
// the previous frame; ERR_FAILED, and a null frame, where the chain can't be read.
ResultCode SysCpuGetCallstackEntry(void** frame, void** return_address);
// The same for the frames of a controller program; for others ERR_NOT_IMPLEMENTED.
ResultCode SysCpuGetCallstackEntry2(int32_t iec, void** frame, void** return_address);
ResultCode SysCpuGetInstancePointer(void* const* frame, void** instance);

// The caller's registers are not offered: ERR_NOT_IMPLEMENTED.
ResultCode SysCpuGetContext(void* context);
Word SysCpuGetMonitoringBase();

// Makes the 12 bytes at `trampoline` jump to the debug handler, and gives the 4 bytes that call it
// from `breakpoint`. The code is for 32-bit ARM on every host.
ResultCode SysCpuGetBreakpointCode(void* trampoline, const void* breakpoint, void* code,
                                   int32_t* code_size);

// Only for the process that SysCpuGetCurrentProcess gives.
ResultCode SysCpuFlushInstructionCache(Handle process, void* address, size_t size);
ResultCode SysCpuGetCurrentProcess(Handle* process);

}  // namespace obrinda
