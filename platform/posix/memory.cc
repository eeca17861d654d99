#include "platform/memory.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

namespace obrinda::platform {
namespace {

// Lies in a page of its own in front of each code block.
struct CodeMapping {
  CodeMapping* next;
  void* block;
  size_t size;
};

constinit std::mutex g_code_mutex;  // A leaf.
constinit CodeMapping* g_code = nullptr;

size_t PageSize() { return sysconf(_SC_PAGESIZE); }

// The kernel does the touching in both probes, and reports a fault as an error. This one compares
// the word, and wakes nobody whatever it finds.
bool CanReadWord(uintptr_t word) {
  uint32_t unused = 0;
  return syscall(SYS_futex, word, FUTEX_CMP_REQUEUE_PRIVATE, 0, nullptr, &unused, 0) >= 0 ||
         errno == EAGAIN;
}

// Sets no bit of the word, atomically, so that no write of another thread is undone.
bool CanWriteWord(uintptr_t word) {
  uint32_t unused = 0;
  return syscall(SYS_futex, &unused, FUTEX_WAKE_OP_PRIVATE, 0, nullptr, word,
                 FUTEX_OP(FUTEX_OP_OR, 0, FUTEX_OP_CMP_EQ, 0)) >= 0;
}

bool EveryPagePasses(const void* address, size_t size, bool (*probe)(uintptr_t word)) {
  if (size == 0) return true;
  const auto first = reinterpret_cast<uintptr_t>(address);
  if (size - 1 > UINTPTR_MAX - first) return false;
  const size_t page_size = PageSize();
  for (uintptr_t page = first / page_size; page <= (first + size - 1) / page_size; ++page) {
    if (!probe(page * page_size)) return false;
  }
  return true;
}

}  // namespace

void* AllocateCode(size_t size) {
  if (size == 0 || size > SIZE_MAX - PageSize()) return nullptr;
  const size_t mapped_size = PageSize() + size;
  void* pages = mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;

  void* block = static_cast<uint8_t*>(pages) + PageSize();
  const std::lock_guard guard(g_code_mutex);
  g_code =
      std::construct_at(static_cast<CodeMapping*>(pages), CodeMapping{g_code, block, mapped_size});
  return block;
}

void FreeCode(void* block) {
  const std::lock_guard guard(g_code_mutex);
  for (CodeMapping** link = &g_code; *link != nullptr; link = &(*link)->next) {
    CodeMapping* mapping = *link;
    if (mapping->block != block) continue;
    *link = mapping->next;
    munmap(mapping, mapping->size);
    return;
  }
}

bool IsReadable(const void* address, size_t size) {
  return EveryPagePasses(address, size, CanReadWord);
}

bool IsWritable(const void* address, size_t size) {
  return EveryPagePasses(address, size, CanWriteWord);
}

}  // namespace obrinda::platform
