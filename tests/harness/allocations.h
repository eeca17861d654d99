// Counts what the calling thread takes from the heap.
#pragma once

#include <algorithm>
#include <cstddef>

// Only a sanitizer has it.
extern "C" [[gnu::weak]] int __sanitizer_install_malloc_and_free_hooks(
    void (*)(const volatile void*, size_t), void (*)(const volatile void*));

namespace obrinda::test {

inline thread_local int allocation_count = 0;
inline thread_local size_t largest_allocation = 0;

// Once in a process. False without a sanitizer.
inline bool CountAllocations() {
  return __sanitizer_install_malloc_and_free_hooks != nullptr &&
         __sanitizer_install_malloc_and_free_hooks(
             [](const volatile void*, size_t size) {
               ++allocation_count;
               largest_allocation = std::max(largest_allocation, size);
             },
             [](const volatile void*) {}) != 0;
}

}  // namespace obrinda::test
