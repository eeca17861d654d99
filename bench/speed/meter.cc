#include "bench/speed/meter.h"

#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>

namespace obrinda::bench {
namespace {

constinit std::atomic<bool> g_counting = false;
constinit std::atomic<size_t> g_allocations = 0;

bool IsMeasured(std::string_view thread_name) {
  return thread_name != kStandInThread && thread_name != kBaselineThread;
}

void NoteAllocation() {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  std::array<char, 16> name{};
  prctl(PR_GET_NAME, name.data());
  if (IsMeasured(name.data())) ++g_allocations;
}

}  // namespace

size_t CountAllocations(const std::function<void()>& work) {
  g_allocations = 0;
  g_counting = true;
  work();
  g_counting = false;
  return g_allocations;
}

double ProcessorSeconds() {
  std::chrono::nanoseconds total{};
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(thread.path() / "comm"), name);
    int64_t running_ns = 0;
    std::ifstream(thread.path() / "schedstat") >> running_ns;
    if (IsMeasured(name)) total += std::chrono::nanoseconds(running_ns);
  }
  return std::chrono::duration<double>(total).count();
}

double Percentile(std::vector<double> figures, size_t percent) {
  std::ranges::sort(figures);
  return figures.at(figures.size() * percent / 100);
}

}  // namespace obrinda::bench

// Exported, so that `new` comes by too. The C library has its own under a second name.
#pragma GCC visibility push(default)
extern "C" {

void* CMalloc(size_t size) asm("__libc_malloc");
void* CCalloc(size_t count, size_t size) asm("__libc_calloc");
void* CRealloc(void* block, size_t size) asm("__libc_realloc");

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): those names are reserved.
void* malloc(size_t size) noexcept {
  obrinda::bench::NoteAllocation();
  return CMalloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  obrinda::bench::NoteAllocation();
  return CCalloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
  obrinda::bench::NoteAllocation();
  return CRealloc(block, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

}  // extern "C"
#pragma GCC visibility pop
