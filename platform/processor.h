// What differs from one processor to the next when code of a controller program is run.
#pragma once

#include <cstddef>

namespace obrinda::platform {

// The function gets a pointer to its parameters as its only argument. On 32-bit ARM they are a copy
// at the top of its stack, which is copied back afterwards. The size is a multiple of 4.
void CallWithParameterBlock(void (*function)(), void* block, size_t size);

// Makes the processor see code that has just been written. False when the range is not there.
bool FlushInstructionCache(void* address, size_t size);

}  // namespace obrinda::platform
