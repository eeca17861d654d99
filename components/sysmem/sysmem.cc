#include "components/sysmem/sysmem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "components/cm/component.h"
#include "components/cmpsettings/cmpsettings.h"
#include "components/sysshm/sysshm.h"
#include "platform/memory.h"

namespace obrinda {
namespace {

constexpr int32_t kCannotSwap = -1;
constexpr uint16_t kMarkerArea = 16;

// Serves the plain copy too, so that ranges which overlap by mistake come to no harm.
void* MoveBytes(void* destination, const void* source, size_t size) {
  if (destination != nullptr && source != nullptr) std::memmove(destination, source, size);
  return destination;
}

// A null range comes before any other.
int32_t CompareBytes(const void* a, const void* b, size_t size) {
  if (size == 0 || a == b) return 0;
  if (a == nullptr || b == nullptr) return a == nullptr ? -1 : 1;
  return std::clamp(std::memcmp(a, b, size), -1, 1);
}

void* FillBytes(void* destination, uint8_t value, size_t size) {
  if (destination != nullptr) std::memset(destination, value, size);
  return destination;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysMemAllocData>("sysmemallocdata"),
    Wrapper<SysMemReallocData>("sysmemreallocdata"),
    Wrapper<SysMemFreeData>("sysmemfreedata"),
    Wrapper<SysMemAllocArea>("sysmemallocarea"),
    Wrapper<SysMemFreeArea>("sysmemfreearea"),
    Wrapper<SysMemAllocCode>("sysmemalloccode"),
    Wrapper<SysMemFreeCode>("sysmemfreecode"),
    Wrapper<SysMemIsValidPointer>("sysmemisvalidpointer"),
    Wrapper<SysMemSwap>("sysmemswap"),
    Wrapper<SysMemForceSwap>("sysmemforceswap"),
    Wrapper<MoveBytes>("sysmemcpy"),
    Wrapper<MoveBytes>("sysmemmove"),
    Wrapper<CompareBytes>("sysmemcmp"),
    Wrapper<FillBytes>("sysmemset"),
    OBRINDA_FUNCTION(SysMemAllocData),
    OBRINDA_FUNCTION(SysMemReallocData),
    OBRINDA_FUNCTION(SysMemFreeData),
    OBRINDA_FUNCTION(SysMemAllocArea),
    OBRINDA_FUNCTION(SysMemFreeArea),
    OBRINDA_FUNCTION(SysMemAllocCode),
    OBRINDA_FUNCTION(SysMemFreeCode),
    OBRINDA_FUNCTION(SysMemIsValidPointer),
    OBRINDA_FUNCTION(SysMemSwap),
    OBRINDA_FUNCTION(SysMemForceSwap),
};
constexpr Component kSysMem{.id = ComponentId::kSysMem, .api = kApi};

void* AnswerBlock(void* block, ResultCode* result) {
  return Answer(block, result, block != nullptr ? ERR_OK : ERR_NO_MEMORY);
}

// No object is larger than a difference of pointers can tell.
bool IsPossibleSize(size_t size) { return std::in_range<ptrdiff_t>(size); }

}  // namespace

extern "C" OBRINDA_API ResultCode SysMem__Entry(ComponentInitRecord* record) {
  return Attach<kSysMem>(record);
}

void* SysMemAllocData(const char*, size_t size, ResultCode* result) {
  if (size == 0) return nullptr;
  return AnswerBlock(IsPossibleSize(size) ? std::calloc(1, size) : nullptr, result);
}

void* SysMemReallocData(const char*, void* block, size_t size, ResultCode* result) {
  if (block == nullptr) return Answer(nullptr, result, ERR_PARAMETER);
  if (!IsPossibleSize(size)) return Answer(nullptr, result, ERR_NO_MEMORY);
  // Size 0 would free the block, and look like a failure after which it is still the caller's.
  return AnswerBlock(std::realloc(block, std::max<size_t>(size, 1)), result);
}

ResultCode SysMemFreeData(const char*, void* block) {
  if (!IsValid(block)) return ERR_PARAMETER;
  std::free(block);
  return ERR_OK;
}

void* SysMemAllocArea(const char*, uint16_t type, size_t size, ResultCode* result) {
  const auto address = static_cast<uint32_t>(IntSetting("SysMem", "WinCE.MemoryAddress", 0));
  if (type != kMarkerArea || address == 0) return AnswerBlock(nullptr, result);
  auto area_size = static_cast<uint32_t>(size);
  const Handle area = SysSharedMemoryOpen("MarkerMemory", reinterpret_cast<void*>(Word{address}),
                                          &area_size, nullptr);
  return AnswerBlock(SysSharedMemoryGetPointer(area, nullptr), result);
}

ResultCode SysMemFreeArea(const char*, void*) { return ERR_FAILED; }

void* SysMemAllocCode(const char*, size_t size, ResultCode* result) {
  return AnswerBlock(platform::AllocateCode(size), result);
}

ResultCode SysMemFreeCode(const char*, void* block) {
  platform::FreeCode(block);
  return ERR_OK;
}

ResultCode SysMemIsValidPointer(const void* address, size_t size, int32_t write) {
  const auto is_allowed = write != 0 ? platform::IsWritable : platform::IsReadable;
  return address != nullptr && is_allowed(address, size) ? ERR_OK : ERR_FAILED;
}

int32_t SysMemSwap(void*, int32_t, int32_t) { return 0; }

int32_t SysMemForceSwap(void* items, int32_t item_size, int32_t count) {
  if (items == nullptr || (item_size != 2 && item_size != 4 && item_size != 8)) return kCannotSwap;
  if (count < 0 || count > INT32_MAX / item_size) return kCannotSwap;
  auto* item = static_cast<uint8_t*>(items);
  for (int32_t i = 0; i < count; ++i, item += item_size) std::reverse(item, item + item_size);
  return item_size * count;
}

}  // namespace obrinda
