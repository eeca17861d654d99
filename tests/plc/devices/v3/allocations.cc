// Counts what the program's containers take from the heap.
#include <cstdlib>
#include <new>

namespace obrinda::test {
thread_local size_t allocations = 0;
}  // namespace obrinda::test

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++obrinda::test::allocations;
  return std::malloc(size);
}

void* operator new(size_t size) {
  void* block = operator new(size, std::nothrow);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
