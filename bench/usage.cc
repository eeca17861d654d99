/*
 * Reads the memory use of the process from the test harness or the allocator, and from Linux's
 * /proc.
 */
#include "bench/usage.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "tests/harness/process.h"

namespace obrinda::bench {

size_t HeapInUse() {
  if (const size_t sanitized = test::HeapBytes(); sanitized != 0) return sanitized;
  const auto heap = mallinfo2();
  // Large blocks that malloc maps separately are counted only in hblkhd.
  return heap.uordblks + heap.hblkhd;
}

size_t ResidentBytes() {
  size_t mapped_pages = 0;
  size_t resident_pages = 0;
  std::ifstream("/proc/self/statm") >> mapped_pages >> resident_pages;
  return resident_pages * sysconf(_SC_PAGESIZE);
}

}  // namespace obrinda::bench
