// Tasks by handle, for modules and controller programs: named threads with a priority, an exit flag
// and perhaps an interval and an exception handler. Any thread. The library's own code uses Task.
#pragma once

#include <atomic>

#include "components/cm/types.h"
#include "components/sysexcept/sysexcept.h"

namespace obrinda {

// Posted on the thread that creates or releases the task, inside every lock that it holds: the
// library starts and ends threads under its own locks, CVelmor's online access and the gateway
// client's among them. So their callbacks may call no function of ours that takes a lock, and must
// not wait for another thread. A released task's handle serves only to be compared.
inline constexpr uint32_t kEventTaskCreated = 0x10001;
inline constexpr uint32_t kEventTaskReleased = 0x10002;

struct TaskEventParameter {
  Handle task;
};

enum TaskFlag : uint32_t {
  kTaskInBody = 2,
  kTaskSuspended = 4,
  kTaskEnded = 8,
  kTaskExceptionPending = 16,
};

// To a module in C, the atomic fields of these two records are plain words.
struct TaskInfo {
  Handle task;
  std::atomic<int32_t> exit;
  uint32_t interval_us;  // As it was at the creation.
  void* parameter;
  std::atomic<uint32_t> cycle_time_ms;
  std::atomic<uint32_t> wake_time_ms;
};

using TaskFunction = uint32_t (*)(TaskInfo* info);

// What a task handle points to.
struct TaskRecord {
  std::atomic<Handle> os_handle;  // Null once the task is released.
  std::atomic<uint32_t> flags;
  TaskInfo info;
  std::atomic<uint32_t> priority;
  std::atomic<uint32_t> os_priority;
  std::atomic<uint32_t> interval_us;
  TaskFunction function;
  char name[20];
  ExceptionHandler exception_handler;
  ExceptionContext exception_context;
};
static_assert(sizeof(Word) != 4 || sizeof(TaskRecord) == 84);

// The task begins suspended. With a handler, a processor fault abandons its function and is raised
// as an exception on its thread. The task then ends; unless the exception was handled, it first
// stays suspended until somebody resumes or terminates it.
Handle SysTaskCreate(const char* name, TaskFunction function, void* parameter, uint32_t priority,
                     uint32_t interval_us, uint32_t stack_size, ExceptionHandler handler,
                     ResultCode* result);
ResultCode SysTaskResume(Handle task);
// The task keeps every lock that it holds at that moment.
ResultCode SysTaskSuspend(Handle task);

ResultCode SysTaskSetExit(Handle task);
// Asks the task to end, waits, and releases it. One that is suspended or stays in its body is
// terminated (ERR_TIMEOUT); any other is left to end by itself.
ResultCode SysTaskExit(Handle task, uint32_t timeout_ms);
// Terminates and releases a task that has not ended. Its thread unwinds from its next wait or
// blocking call; ERR_FAILED when it comes to none, and for a Task.
ResultCode SysTaskDestroy(Handle task);
// Ends the calling thread; returns only for a bad handle.
ResultCode SysTaskEnd(Handle task, uint32_t exit_code);
// A time-out of 0 always passes.
ResultCode SysTaskJoin(Handle task, uint32_t timeout_ms);

// Returns early once the task has ended. For a bad handle it sleeps too, and answers ERR_FAILED.
ResultCode SysTaskWaitSleep(Handle task, uint32_t ms);
ResultCode SysTaskWaitSleepUs(Handle task, Word microseconds);
// ERR_FAILED, without a wait, when the exit flag is set.
ResultCode SysTaskWaitInterval(Handle task);
ResultCode SysTaskGetInterval(Handle task, uint32_t* interval_us);
ResultCode SysTaskSetInterval(Handle task, uint32_t interval_us);

ResultCode SysTaskEnter(Handle task);
ResultCode SysTaskLeave(Handle task);

// From 0, the most urgent, to 255.
ResultCode SysTaskSetPriority(Handle task, uint32_t priority);
ResultCode SysTaskGetPriority(Handle task, uint32_t* priority);
ResultCode SysTaskGetOSPriority(Handle task, uint32_t* priority);
// The platform priority that the settings give, or the argument and a set flag.
uint32_t SysTaskGetConfiguredPriority(uint32_t priority, int32_t* unconfigured);

ResultCode SysTaskGetInfo(Handle task, TaskRecord** record);
ResultCode SysTaskGetCurrent(Handle* task);
ResultCode SysTaskGetCurrentOSHandle(Handle* os_handle);
// For the invalid handle, ERR_PARAMETER in the place of a handle.
Handle SysTaskGetOSHandle(Handle task);
// Null when there is none.
Handle SysTaskGetByOSHandle(Handle os_handle);
ResultCode SysTaskGetContext(Handle task, ExceptionContext* context);
ResultCode SysTaskCheckStack(Handle task);

// Takes an OS handle, a task, or the invalid handle for the calling task. Answers what the task's
// handler answers, or ERR_FAILED when it has none.
ResultCode SysTaskGenerateException(Handle handle, uint32_t code, ExceptionContext context);

// The invalid handle on a thread that is no task.
Handle CurrentTask();
bool IsSuspended(Handle task);

}  // namespace obrinda
