// Heap and code memory for modules and controller programs, and for blocks that change hands with
// them. The component name is a tag only. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Zeroed. Size 0 gives null and leaves the result as it is.
void* SysMemAllocData(const char* component, size_t size, ResultCode* result);
ResultCode SysMemFreeData(const char* component, void* block);

// ERR_OK when the range may be read, or written.
ResultCode SysMemIsValidPointer(const void* address, size_t size, int32_t write);

}  // namespace obrinda
