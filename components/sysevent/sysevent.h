// Auto-reset events by handle; with a name they reach other processes. Any thread; needs no started
// runtime. The library's own code keeps a platform::Event where it needs no name.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// A null or empty name makes an event of its own; a name in use gives that event, also with ERR_OK.
Handle SysEventCreate(const char* name, ResultCode* result);
// Nobody may be waiting on this handle.
ResultCode SysEventDelete(Handle event);
ResultCode SysEventSet(Handle event);
// ERR_OK clears the event again; else ERR_TIMEOUT. 0xFFFFFFFF waits without limit.
ResultCode SysEventWait(Handle event, uint32_t timeout_ms);

}  // namespace obrinda
