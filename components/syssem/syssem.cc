#include "components/syssem/syssem.h"

#include "components/cm/component.h"
#include "components/sysmem/sysmem.h"

namespace obrinda {
namespace {

constexpr char kName[] = "SysSem";

constexpr ApiEntry kApi[] = {
    Wrapper<SysSemCreate>("syssemcreate"), Wrapper<SysSemDelete>("syssemdelete"),
    Wrapper<SysSemTry>("syssemtry"),       Wrapper<SysSemEnter>("syssementer"),
    Wrapper<SysSemLeave>("syssemleave"),   OBRINDA_FUNCTION(SysSemCreate),
    OBRINDA_FUNCTION(SysSemDelete),        OBRINDA_FUNCTION(SysSemEnter),
    OBRINDA_FUNCTION(SysSemTry),           OBRINDA_FUNCTION(SysSemLeave),
};
constexpr Component kSysSem{.id = ComponentId::kSysSem, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysSem__Entry(ComponentInitRecord* record) {
  return Attach<kSysSem>(record);
}

Handle SysSemCreate(ResultCode* result) {
  void* block = SysMemAllocData(kName, sizeof(platform::Lock), nullptr);
  if (block == nullptr) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  return Answer(std::construct_at(static_cast<platform::Lock*>(block)), result, ERR_OK);
}

ResultCode SysSemDelete(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  std::destroy_at(&LockOf(lock));
  return SysMemFreeData(kName, lock);
}

ResultCode SysSemEnter(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  LockOf(lock).lock();
  return ERR_OK;
}

ResultCode SysSemTry(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  return LockOf(lock).try_lock() ? ERR_OK : ERR_FAILED;
}

ResultCode SysSemLeave(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  LockOf(lock).unlock();
  return ERR_OK;
}

}  // namespace obrinda
