// Memory that may be run as code, and finding out whether an address may be touched.
#pragma once

#include <cstddef>

namespace obrinda::platform {

// Zeroed pages that may be read, written and run; null when refused.
void* AllocateCode(size_t size);
// Ignores what is not, or no longer, a block of AllocateCode.
void FreeCode(void* block);

// Neither changes a byte, takes a lock or raises a fault, so a fault handler may ask.
bool IsReadable(const void* address, size_t size);
bool IsWritable(const void* address, size_t size);

}  // namespace obrinda::platform
