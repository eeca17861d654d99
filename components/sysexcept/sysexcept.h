// Hands the exceptions of tasks to an event, to a jump buffer that the task has armed, or to the
// registered handlers, and gives each exception code its name. Any thread.
#pragma once

#include "components/cm/types.h"
#include "platform/fault.h"

namespace obrinda {

using ExceptionContext = platform::ProcessorContext;

// Answers ERR_EXCEPTION_HANDLED when it has dealt with the exception. A registered handler is given
// the task's OS handle, a task's own handler the task.
//
// The handlers and the callbacks of the event run on the thread that raised the exception, inside
// every lock that it holds; a task that faulted keeps those that it held at the fault, which may be
// any of the library's. So they may call no function of ours that takes a lock, and must not wait
// for another thread.
using ExceptionHandler = ResultCode (*)(Handle task, uint32_t code, ExceptionContext context);

inline constexpr uint32_t kEventException = 0x80001;

struct ExceptionEventParameter {
  Handle os_handle;
  uint32_t code;
  ExceptionContext context;
};

enum HandlerKind : int32_t {
  kHandlerInC = 0,
  // Given as the address of a variable that holds the function.
  kHandlerInControllerProgram = 1,
};

ResultCode SysExceptRegisterInterface(ExceptionHandler handler);
ResultCode SysExceptUnregisterInterface(ExceptionHandler handler);

// The invalid handle stands for the calling task. Both answer ERR_EXCEPTION_HANDLED or ERR_OK.
ResultCode SysExceptGenerateException(Handle os_handle, uint32_t code, int32_t map,
                                      ExceptionContext context);
// Also suspends the task, when asked to or when nobody handled the exception.
ResultCode SysExceptGenerateException2(Handle os_handle, uint32_t code, int32_t map,
                                       ExceptionContext context, int32_t suspend);

// From a platform::FaultCode to the system's code; any other code stays as it is.
uint32_t SysExceptMapException(uint32_t code);
ResultCode SysExceptConvertToString(uint32_t code, char* buffer, int32_t size);

// While a task's newest jump buffer is enabled, its exceptions are stored with that buffer and
// reach no registered handler. The buffer is a key only: the jump is left to its owner.
//
// A task that faulted cannot go on where it stood, since the faulting instruction would only fault
// again: its body is abandoned without unwinding. So for a processor fault a jump buffer only marks
// the task, through the exception stored with it, and no jump back is made. The locks that the task
// held at the fault stay held, and whoever waits for one of them waits on.
ResultCode SysExceptRegisterJmpBuf(void* buffer, int32_t enable);
ResultCode SysExceptUnregisterJmpBuf(void* buffer);
void* SysExceptGetCurrentJmpBuf();
// Gives the buffer's last exception to the handler on top of its stack.
ResultCode SysExceptCatch(void* buffer, ResultCode* result, ExceptionContext* context);

ResultCode SysExceptEnableSEH();
ResultCode SysExceptDisableSEH();
// These also push and pop a handler.
ResultCode SysExceptEnableSEH2(void* handler, int32_t kind);
ResultCode SysExceptDisableSEH2(void* handler, int32_t kind);

}  // namespace obrinda
