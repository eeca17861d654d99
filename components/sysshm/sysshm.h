// Named memory that several processes map at once. Within this process each area is mapped once,
// and its handle counted. Any thread may call any function; the users of an area agree among
// themselves who writes when.
#pragma once

#include <memory>

#include "components/cm/types.h"
#include "platform/shared_area.h"

namespace obrinda {

// The physical address must be null. `size` takes the area's size when it is 0, or when this
// process knows the area with another (ERR_BUFFER_SIZE). ERR_NO_MEMORY when there is no such area.
Handle SysSharedMemoryOpen(const char* name, const void* physical_address, uint32_t* size,
                           ResultCode* result);
// Gives an area that existed with ERR_DUPLICATE.
Handle SysSharedMemoryCreate(const char* name, const void* physical_address, uint32_t* size,
                             ResultCode* result);
ResultCode SysSharedMemoryClose(Handle area);
ResultCode SysSharedMemoryDelete(Handle area);

void* SysSharedMemoryGetPointer(Handle area, ResultCode* result);
// These answer the size; 0 with ERR_PARAMETER for a range that is not wholly inside the area.
uint32_t SysSharedMemoryRead(Handle area, uint32_t offset, void* destination, uint32_t size,
                             ResultCode* result);
uint32_t SysSharedMemoryReadByte(Handle area, uint32_t offset, void* destination, uint32_t size,
                                 ResultCode* result);
uint32_t SysSharedMemoryWrite(Handle area, uint32_t offset, const void* source, uint32_t size,
                              ResultCode* result);
uint32_t SysSharedMemoryWriteByte(Handle area, uint32_t offset, const void* source, uint32_t size,
                                  ResultCode* result);

// The mapping behind a handle, for its bytes and its claim; null for what is no open area.
std::shared_ptr<platform::SharedArea> MappingOf(Handle area);

}  // namespace obrinda
