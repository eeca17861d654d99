#include "tests/harness/process.h"

#include <filesystem>
#include <thread>

extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();

namespace obrinda::test {
namespace {

int CountEntries(const char* folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int ThreadCount() { return CountEntries("/proc/self/task"); }

int DescriptorCount() { return CountEntries("/proc/self/fd"); }

size_t HeapBytes() {
  const auto count = __sanitizer_get_current_allocated_bytes;
  return count != nullptr ? count() : 0;
}

std::string BesideProgram(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

}  // namespace obrinda::test
