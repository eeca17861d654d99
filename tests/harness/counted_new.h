// Counts what a test program's containers take from the heap, by replacing operator new. Only the
// programs that link obrinda_counted_new have it; the sanitizers' own count is in allocations.h.
#pragma once

#include <atomic>
#include <cstddef>

namespace obrinda::test {

// On all threads but those that set `uncounted`.
extern std::atomic<size_t> allocations;
extern thread_local bool uncounted;

// On the calling thread alone.
extern thread_local size_t thread_allocations;

}  // namespace obrinda::test
