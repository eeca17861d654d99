#include "components/syssemprocess/syssemprocess.h"

#include "components/cm/component.h"
#include "platform/named_sync.h"

namespace obrinda {
namespace {

using platform::NamedLock;

NamedLock* NamedLockOf(Handle lock) { return static_cast<NamedLock*>(lock); }

constexpr ApiEntry kApi[] = {
    Wrapper<SysSemProcessCreate>("syssemprocesscreate"),
    Wrapper<SysSemProcessDelete>("syssemprocessdelete"),
    Wrapper<SysSemProcessEnter>("syssemprocessenter"),
    Wrapper<SysSemProcessLeave>("syssemprocessleave"),
    OBRINDA_FUNCTION(SysSemProcessCreate),
    OBRINDA_FUNCTION(SysSemProcessDelete),
    OBRINDA_FUNCTION(SysSemProcessEnter),
    OBRINDA_FUNCTION(SysSemProcessLeave),
};
constexpr Component kSysSemProcess{.id = ComponentId::kSysSemProcess, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysSemProcess__Entry(ComponentInitRecord* record) {
  return Attach<kSysSemProcess>(record);
}

Handle SysSemProcessCreate(const char* name, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    auto lock = NamedLock::Open(name);
    if (lock == nullptr) return Answer(kInvalidHandle, result, ERR_FAILED);
    SetResult(result, lock->existed() ? ERR_DUPLICATE : ERR_OK);
    return lock.release();
  });
}

ResultCode SysSemProcessDelete(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  std::unique_ptr<NamedLock>(NamedLockOf(lock)).reset();
  return ERR_OK;
}

ResultCode SysSemProcessEnter(Handle lock, uint32_t timeout_ms) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  return NamedLockOf(lock)->Enter(timeout_ms) ? ERR_OK : ERR_TIMEOUT;
}

ResultCode SysSemProcessLeave(Handle lock) {
  if (!IsValid(lock)) return ERR_PARAMETER;
  NamedLockOf(lock)->Leave();
  return ERR_OK;
}

}  // namespace obrinda
