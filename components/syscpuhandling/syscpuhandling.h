// What depends on the processor: atomic bits, calls into controller programs, stack frames.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Atomic, also between processes. ERR_OK when this call changed the bit, else ERR_FAILED.
ResultCode SysCpuTestAndSet(void* address, int32_t bit);
ResultCode SysCpuTestAndReset(void* address, int32_t bit);

// The function leaves its outputs in the block.
ResultCode SysCpuCallIecFuncWithParams(ApiFunction function, void* block, uint32_t size);

}  // namespace obrinda
