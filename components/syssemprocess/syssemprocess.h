// Recursive locks that processes share by name. A lock comes free when the thread or process that
// holds it ends. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// ERR_DUPLICATE comes with a working handle, to the lock that had the name already.
Handle SysSemProcessCreate(const char* name, ResultCode* result);
ResultCode SysSemProcessDelete(Handle lock);
// ERR_OK or ERR_TIMEOUT. 0xFFFFFFFF waits without limit.
ResultCode SysSemProcessEnter(Handle lock, uint32_t timeout_ms);
// Has no effect for a thread that does not hold the lock.
ResultCode SysSemProcessLeave(Handle lock);

}  // namespace obrinda
