#include "components/sysshm/sysshm.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "components/cm/component.h"

namespace obrinda {
namespace {

constexpr size_t kMaxNameLength = 259;

struct SharedMemoryRecord {
  std::string name;
  uint32_t size;
  uint32_t references;
  std::shared_ptr<platform::SharedArea> mapping;
};
using Records = std::list<SharedMemoryRecord>;

constinit std::mutex g_mutex;                 // A leaf.
constinit ComponentState<Records> g_records;  // Guarded by g_mutex.

enum class IfAbsent : uint8_t { kFail, kCreate };

Records::iterator FindRecord(Handle area) {
  return std::ranges::find_if(*g_records, [area](const auto& record) { return &record == area; });
}

Handle Share(SharedMemoryRecord& record, uint32_t* size, ResultCode found, ResultCode* result) {
  const uint32_t asked = std::exchange(*size, record.size);
  if (asked != 0 && asked != record.size) return Answer(kInvalidHandle, result, ERR_BUFFER_SIZE);
  ++record.references;
  return Answer(&record, result, found);
}

Handle Map(const char* name, uint32_t* size, IfAbsent if_absent, ResultCode* result) {
  const bool creating = if_absent == IfAbsent::kCreate;
  const ResultCode found = creating ? ERR_DUPLICATE : ERR_OK;
  const std::lock_guard guard(g_mutex);
  if (!g_records) return Answer(kInvalidHandle, result, ERR_NOT_INITIALISED);
  const auto known = std::ranges::find(*g_records, name, &SharedMemoryRecord::name);
  if (known != g_records->end()) return Share(*known, size, found, result);

  auto mapping = platform::SharedArea::Open(name);
  if (!mapping && creating) {
    if (*size == 0) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
    mapping = platform::SharedArea::Create(name, *size);
  }
  if (!mapping) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  if (mapping->bytes().size() < *size) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  if (*size == 0) *size = static_cast<uint32_t>(mapping->bytes().size());
  g_records->push_back({name, *size, 1, std::move(mapping)});
  SharedMemoryRecord& record = g_records->back();
  return Answer(&record, result, record.mapping->existed() ? found : ERR_OK);
}

Handle Acquire(const char* name, const void* physical_address, uint32_t* size, IfAbsent if_absent,
               ResultCode* result) {
  if (name == nullptr || size == nullptr || physical_address != nullptr ||
      std::strlen(name) > kMaxNameLength) {
    return Answer(kInvalidHandle, result, ERR_PARAMETER);
  }
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&] { return Map(name, size, if_absent, result); });
}

// `copy` is given the place in the area, which stays mapped meanwhile.
template <typename Copy>
uint32_t Access(Handle area, uint32_t offset, const void* other_end, uint32_t size,
                ResultCode* result, Copy copy) {
  const auto mapping = MappingOf(area);
  if (!mapping || other_end == nullptr || uint64_t{offset} + size > mapping->bytes().size()) {
    return Answer(0, result, ERR_PARAMETER);
  }
  copy(mapping->bytes().data() + offset);
  return Answer(size, result, ERR_OK);
}

// Volatile, so that the compiler does not make wider accesses of it.
void CopyByteByByte(volatile void* to, const volatile void* from, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    static_cast<volatile uint8_t*>(to)[i] = static_cast<const volatile uint8_t*>(from)[i];
  }
}

Handle OpenElseCreate(const char* name, const void* physical_address, uint32_t* size,
                      ResultCode* result) {
  const Handle area = SysSharedMemoryOpen(name, physical_address, size, result);
  return IsValid(area) ? area : SysSharedMemoryCreate(name, physical_address, size, result);
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook != CH_INIT_SYSTEM && hook != CH_EXIT_FINAL) return ERR_OK;
  const std::lock_guard guard(g_mutex);
  if (hook == CH_EXIT_FINAL) g_records.Destroy();
  if (hook == CH_INIT_SYSTEM) g_records.Create();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysSharedMemoryCreate>("syssharedmemorycreate"),
    Wrapper<SysSharedMemoryDelete>("syssharedmemorydelete"),
    Wrapper<OpenElseCreate>("syssharedmemoryopen"),
    Wrapper<SysSharedMemoryOpen>("syssharedmemoryopen2"),
    Wrapper<SysSharedMemoryClose>("syssharedmemoryclose"),
    Wrapper<SysSharedMemoryGetPointer>("syssharedmemorygetpointer"),
    Wrapper<SysSharedMemoryRead>("syssharedmemoryread"),
    Wrapper<SysSharedMemoryReadByte>("syssharedmemoryreadbyte"),
    Wrapper<SysSharedMemoryWrite>("syssharedmemorywrite"),
    Wrapper<SysSharedMemoryWriteByte>("syssharedmemorywritebyte"),
    OBRINDA_FUNCTION(SysSharedMemoryCreate),
    OBRINDA_FUNCTION(SysSharedMemoryDelete),
    OBRINDA_FUNCTION(SysSharedMemoryOpen),
    OBRINDA_FUNCTION(SysSharedMemoryClose),
    OBRINDA_FUNCTION(SysSharedMemoryGetPointer),
    OBRINDA_FUNCTION(SysSharedMemoryRead),
    OBRINDA_FUNCTION(SysSharedMemoryReadByte),
    OBRINDA_FUNCTION(SysSharedMemoryWrite),
    OBRINDA_FUNCTION(SysSharedMemoryWriteByte),
};
constexpr Component kSysShm{.id = ComponentId::kSysShm, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode SysShm__Entry(ComponentInitRecord* record) {
  return Attach<kSysShm>(record);
}

Handle SysSharedMemoryOpen(const char* name, const void* physical_address, uint32_t* size,
                           ResultCode* result) {
  return Acquire(name, physical_address, size, IfAbsent::kFail, result);
}

Handle SysSharedMemoryCreate(const char* name, const void* physical_address, uint32_t* size,
                             ResultCode* result) {
  return Acquire(name, physical_address, size, IfAbsent::kCreate, result);
}

ResultCode SysSharedMemoryClose(Handle area) {
  if (!IsValid(area)) return ERR_PARAMETER;
  const std::lock_guard guard(g_mutex);
  if (!g_records) return ERR_NOT_INITIALISED;
  const auto record = FindRecord(area);
  if (record == g_records->end()) return ERR_PARAMETER;
  if (--record->references == 0) g_records->erase(record);
  return ERR_OK;
}

ResultCode SysSharedMemoryDelete(Handle area) { return SysSharedMemoryClose(area); }

std::shared_ptr<platform::SharedArea> MappingOf(Handle area) {
  const std::lock_guard guard(g_mutex);
  if (!g_records) return nullptr;
  const auto record = FindRecord(area);
  return record != g_records->end() ? record->mapping : nullptr;
}

void* SysSharedMemoryGetPointer(Handle area, ResultCode* result) {
  const auto mapping = MappingOf(area);
  if (!mapping) return Answer(nullptr, result, ERR_PARAMETER);
  return Answer(mapping->bytes().data(), result, ERR_OK);
}

uint32_t SysSharedMemoryRead(Handle area, uint32_t offset, void* destination, uint32_t size,
                             ResultCode* result) {
  return Access(area, offset, destination, size, result,
                [&](const void* place) { std::memmove(destination, place, size); });
}

uint32_t SysSharedMemoryReadByte(Handle area, uint32_t offset, void* destination, uint32_t size,
                                 ResultCode* result) {
  return Access(area, offset, destination, size, result,
                [&](const void* place) { CopyByteByByte(destination, place, size); });
}

uint32_t SysSharedMemoryWrite(Handle area, uint32_t offset, const void* source, uint32_t size,
                              ResultCode* result) {
  return Access(area, offset, source, size, result,
                [&](void* place) { std::memmove(place, source, size); });
}

uint32_t SysSharedMemoryWriteByte(Handle area, uint32_t offset, const void* source, uint32_t size,
                                  ResultCode* result) {
  return Access(area, offset, source, size, result,
                [&](void* place) { CopyByteByByte(place, source, size); });
}

}  // namespace obrinda
