// The memory that the process uses.
#pragma once

#include <cstddef>

namespace obrinda::bench {

// What is allocated and not yet freed, the allocator's own words included.
size_t HeapInUse();
size_t ResidentBytes();

}  // namespace obrinda::bench
