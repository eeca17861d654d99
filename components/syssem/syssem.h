// Recursive locks by handle, for modules and controller programs. The library's own code keeps a
// platform::Lock beside what it guards, and takes it with a Guard.
#pragma once

#include "components/cm/types.h"
#include "platform/sync.h"

namespace obrinda {

Handle SysSemCreate(ResultCode* result);
ResultCode SysSemDelete(Handle lock);
ResultCode SysSemEnter(Handle lock);
// ERR_FAILED while another thread holds it.
ResultCode SysSemTry(Handle lock);
ResultCode SysSemLeave(Handle lock);

inline platform::Lock& LockOf(Handle lock) { return *static_cast<platform::Lock*>(lock); }

}  // namespace obrinda
