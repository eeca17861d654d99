/*
 * Reads the state of the process's own threads, descriptors and heap, mostly from /proc/self.
 * Threads come and go while the folders are read, so these are snapshots, and Eventually is there
 * to repeat them until they settle.
 */
#include "tests/harness/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Being weak, its address is null in a program without a sanitizer, which HeapBytes tests.
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();

namespace obrinda::test {
namespace {

// Reading /proc/self/fd takes a descriptor that is counted too, so compare such counts with each
// other.
int CountEntries(const char* folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The line begins "id (name) state".
bool Sleeps(int thread) {
  char line[64];
  std::snprintf(line, sizeof line, "/proc/self/task/%d/stat", thread);
  const int file = open(line, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // The buffer held the path. Zeros, and one byte less to read, keep the content terminated.
  std::memset(line, 0, sizeof line);
  const bool asleep = read(file, line, sizeof line - 1) > 0 && std::strstr(line, ") S ") != nullptr;
  close(file);
  return asleep;
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tried before the time, so it gets one chance even with a limit of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::steady_clock::now() - start < limit;
}

int ThreadCount() { return CountEntries("/proc/self/task"); }

int DescriptorCount() { return CountEntries("/proc/self/fd"); }

int SleepCount(const std::string& thread_name) {
  // The kernel cuts thread names to 15 characters, so a longer name would match nothing.
  constexpr size_t kLongestName = 15;
  int total = -1;
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(thread.path() / "status");
    std::string word;
    if (!(status >> word >> word) || !word.starts_with(thread_name.substr(0, kLongestName)))
      continue;
    while (status >> word && word != "voluntary_ctxt_switches:") {
    }
    // The first match lifts the total from -1 to 0 before adding, so a thread that never slept
    // gives 0.
    if (int count = 0; status >> count) total = std::max(total, 0) + count;
  }
  return total;
}

bool OtherThreadsSleep() {
  DIR* threads = opendir("/proc/self/task");
  bool asleep = true;
  for (const dirent* entry; asleep && (entry = readdir(threads)) != nullptr;) {
    const int thread = std::atoi(entry->d_name);
    // "." and ".." become 0 and are skipped, as is the caller. A thread that ended since it was
    // listed counts as awake.
    asleep = thread == 0 || thread == gettid() || Sleeps(thread);
  }
  closedir(threads);
  return asleep;
}

size_t HeapBytes() {
  const auto count = __sanitizer_get_current_allocated_bytes;
  return count != nullptr ? count() : 0;
}

std::string BesideProgram(const std::string& name) {
  // Taken from the running program, not the working folder, which changes with each test.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

}  // namespace obrinda::test
