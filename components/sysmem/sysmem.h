// Heap and code memory for modules and controller programs, and for blocks that change hands with
// them. The component name is a tag only. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Zeroed. Size 0 gives null and leaves the result as it is.
void* SysMemAllocData(const char* component, size_t size, ResultCode* result);
// A null block gives null. The old block stays valid when this fails.
void* SysMemReallocData(const char* component, void* block, size_t size, ResultCode* result);
ResultCode SysMemFreeData(const char* component, void* block);

// An area lies at a physical address, which can't be mapped here: null with ERR_NO_MEMORY.
void* SysMemAllocArea(const char* component, uint16_t type, size_t size, ResultCode* result);
// Areas are never freed: ERR_FAILED.
ResultCode SysMemFreeArea(const char* component, void* area);

// Memory that may be run as well as read and written.
void* SysMemAllocCode(const char* component, size_t size, ResultCode* result);
ResultCode SysMemFreeCode(const char* component, void* block);

// ERR_OK when the range may be read, or written.
ResultCode SysMemIsValidPointer(const void* address, size_t size, int32_t write);

// Between host and wire order, which are the same: changes nothing and answers 0.
int32_t SysMemSwap(void* items, int32_t item_size, int32_t count);
// Reverses each item of 2, 4 or 8 bytes. Answers the number of bytes, or -1.
int32_t SysMemForceSwap(void* items, int32_t item_size, int32_t count);

}  // namespace obrinda
