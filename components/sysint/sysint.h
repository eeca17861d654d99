// Handlers for hardware interrupts, called on a service thread for each interrupt. Any thread may
// call any function; a handler may disable its own interrupt, but neither enable nor close it.
// Handlers run with no lock of ours held.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum InterruptHandlerKind : uint32_t {
  // Given as the address of a variable that holds it; called with the words 0 and the parameter.
  kControllerProgramHandler = 1,
  kNativeHandler = 2,  // void (*)(Word parameter)
};

Handle SysIntOpen(uint32_t number, const void* bus, ResultCode* result);
Handle SysIntOpenByName(const char* name, ResultCode* result);
// Once either has returned, no handler runs any more.
ResultCode SysIntClose(Handle interrupt);
ResultCode SysIntDisable(Handle interrupt);
// ERR_NOT_INITIALISED when the system has no such interrupt for us.
ResultCode SysIntEnable(Handle interrupt);

// The newest handler is called first.
ResultCode SysIntRegister(Handle interrupt, uint32_t kind, const void* function, Word parameter);
// ERR_NO_OBJECT when there is no handler at all, ERR_FAILED when none of this function. Waits for
// the handler while it runs, unless it is called from a handler of the same interrupt.
ResultCode SysIntUnregister(Handle interrupt, const void* function);

// A process can't lock out all interrupts: the first two do nothing, and there is no level.
ResultCode SysIntEnableAll(const void* saved_state);
ResultCode SysIntDisableAll(void* saved_state);
ResultCode SysIntLevel(uint32_t* level);

}  // namespace obrinda
