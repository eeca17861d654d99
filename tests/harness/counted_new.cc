/*
 * Replaces the global operator new and delete with malloc and free, and counts each request for
 * the calling thread and, unless that thread is uncounted, for the process.
 */
#include "tests/harness/counted_new.h"

#include <cstdlib>
#include <new>

namespace obrinda::test {
std::atomic<size_t> allocations = 0;
thread_local bool uncounted = false;
thread_local size_t thread_allocations = 0;
}  // namespace obrinda::test

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++obrinda::test::thread_allocations;
  if (!obrinda::test::uncounted) obrinda::test::allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}

// Goes through the form above, so a request is counted once.
void* operator new(size_t size) {
  void* block = operator new(size, std::nothrow);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
