// Creating, waiting and ending, as modules and controller programs do it.
#include "components/systask/lifecycle.h"

#include <algorithm>

#include "components/systask/task_control.h"
#include "components/systime/systime.h"
#include "support/text.h"

namespace obrinda {
namespace {

using platform::Thread;

constexpr uint32_t kUsPerMs = 1000;
constexpr uint32_t kStepMs = 10;
constexpr uint32_t kDefaultExitTimeoutMs = 200;
// How long a thread may take to be gone once it has ended or been terminated.
constexpr uint32_t kUnwindTimeoutMs = 2000;

constinit std::atomic<bool> g_admitting = false;

// Repeats a step that waits at most the time it is given, until it answers true. Between the steps
// the calling task can be suspended or terminated. False when the time-out passed first.
template <typename Step>
bool WaitInSteps(uint32_t timeout_ms, Step step) {
  const platform::Deadline deadline(timeout_ms);
  bool done = false;
  do {
    {
      const platform::Shelter shelter;
      done = step(std::min(deadline.remaining_ms(), kStepMs));
    }
    Thread::Checkpoint();
  } while (!done && !deadline.passed());
  return done;
}

void Sleep(uint32_t ms, const TaskControl* until_end_of = nullptr) {
  WaitInSteps(ms, [&](uint32_t step_ms) {
    if (until_end_of != nullptr && until_end_of->Has(kTaskEnded)) return true;
    platform::SleepMs(step_ms);
    return false;
  });
}

bool AwaitThread(TaskControl& task, uint32_t timeout_ms) {
  Thread& thread = task.thread();
  return WaitInSteps(timeout_ms, [&](uint32_t ms) { return thread.WaitUntilFinished(ms); });
}

void RunForeignTask(TaskControl& task) {
  TaskRecord& record = task.record();
  const auto raised = task.RunGuarded([&record] { record.function(&record.info); });
  if (!raised) return;
  if (*raised != ERR_EXCEPTION_HANDLED) {
    task.Set(kTaskExceptionPending);
    task.Suspend();
  }
  // The faulting instruction would only fault again, so there is nothing to go on with.
  task.Clear(kTaskInBody);
  task.Set(kTaskEnded);
}

// A task that terminates itself goes on as far as Dispose.
bool Terminate(TaskControl& task) {
  if (!task.foreign()) return false;
  task.thread().ForceEnd();
  return task.thread().IsCurrent() || AwaitThread(task, kUnwindTimeoutMs);
}

void Dispose(TaskControl& task) {
  {
    const platform::Shelter shelter;
    task.Release();
    TaskControl::Sweep();
  }
  Thread::Checkpoint();
}

uint32_t DefaultExitTimeout(const TaskRecord& record) {
  const uint32_t two_intervals = 2 * (record.interval_us / kUsPerMs);
  return two_intervals != 0 ? two_intervals : kDefaultExitTimeoutMs;
}

// False when the task has to be terminated.
bool AwaitExit(TaskControl& task, uint32_t timeout_ms) {
  if (task.Has(kTaskSuspended)) return false;
  Thread& thread = task.thread();
  WaitInSteps(timeout_ms,
              [&](uint32_t ms) { return task.Has(kTaskEnded) || thread.WaitUntilFinished(ms); });
  // Its owner may go on to unload the code that it is returning through.
  if (task.Has(kTaskEnded) && !thread.IsCurrent()) AwaitThread(task, kUnwindTimeoutMs);
  return !task.Has(kTaskInBody);
}

// A task that released itself has no owner to join it, and may still be in the library's code.
void AwaitReleasedTasks() {
  const auto is_leaving = [](const TaskControl& task) {
    return task.released() && !task.thread().finished() && !task.thread().IsCurrent();
  };
  WaitInSteps(kUnwindTimeoutMs, [&](uint32_t ms) {
    const auto task = TaskControl::FindAny(is_leaving);
    if (task) task->thread().WaitUntilFinished(ms);
    return !task;
  });
}

}  // namespace

void AdmitForeignTasks() { g_admitting = true; }

void EndForeignTasks() {
  g_admitting = false;
  const auto left_behind = [](const TaskControl& task) {
    return task.foreign() && !task.thread().IsCurrent() &&
           (!task.released() || !task.thread().forced_to_end());
  };
  while (const auto task = TaskControl::FindAny(left_behind)) {
    task->RequestExit();
    Terminate(*task);
    task->Release();
  }
  AwaitReleasedTasks();
  TaskControl::Sweep();
}

Handle SysTaskCreate(const char* name, TaskFunction function, void* parameter, uint32_t priority,
                     uint32_t interval_us, uint32_t, ExceptionHandler handler, ResultCode* result) {
  if (function == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  if (!g_admitting) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  TaskControl::Sweep();

  const TaskControl::Setup setup{TextOf(name), function, parameter, interval_us, handler};
  const auto task =
      CatchingExhaustion(nullptr, [&] { return TaskControl::Create(setup, RunForeignTask); });
  if (!task) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  if (!task->thread().created()) {
    Dispose(*task);
    return Answer(kInvalidHandle, result, ERR_FAILED);
  }
  task->Announce(priority);
  return Answer(task->handle(), result, ERR_OK);
}

ResultCode SysTaskExit(Handle task, uint32_t timeout_ms) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  control->RequestExit();
  ResultCode result = ERR_OK;
  if (!AwaitExit(*control, timeout_ms != 0 ? timeout_ms : DefaultExitTimeout(control->record()))) {
    result = Terminate(*control) ? ERR_TIMEOUT : ERR_FAILED;
  }
  Dispose(*control);
  return result;
}

ResultCode SysTaskDestroy(Handle task) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  // Asked first, since a task that polls the flag may end before it is terminated.
  const bool had_ended = control->Has(kTaskEnded);
  control->RequestExit();
  if (had_ended) return ERR_OK;
  if (!Terminate(*control)) return ERR_FAILED;
  Dispose(*control);
  return ERR_OK;
}

ResultCode SysTaskEnd(Handle task, uint32_t) {
  if (const auto control = TaskControl::Find(task)) {
    control->Set(kTaskEnded);
    Thread::EndCurrent();
  }
  return ERR_PARAMETER;
}

ResultCode SysTaskJoin(Handle task, uint32_t timeout_ms) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  if (timeout_ms == 0 || !AwaitThread(*control, timeout_ms)) return ERR_TIMEOUT;
  control->thread().Join();
  return ERR_OK;
}

ResultCode SysTaskWaitSleep(Handle task, uint32_t ms) {
  const auto control = TaskControl::Find(task);
  if (!control) {
    Sleep(ms);
    return ERR_FAILED;
  }
  TaskInfo& info = control->record().info;
  if (info.wake_time_ms != 0) info.cycle_time_ms = MsSince(info.wake_time_ms);
  Sleep(ms, control.get());
  info.wake_time_ms = SysTimeGetMs();
  return ERR_OK;
}

ResultCode SysTaskWaitSleepUs(Handle, Word) { return ERR_NOT_IMPLEMENTED; }

ResultCode SysTaskWaitInterval(Handle task) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  if (control->exit_requested()) return ERR_FAILED;

  TaskInfo& info = control->record().info;
  if (info.wake_time_ms != 0) info.cycle_time_ms = std::max(MsSince(info.wake_time_ms), 1U);
  const uint32_t interval_ms = std::max(control->record().interval_us / kUsPerMs, 1U);
  // The remainder keeps the task in its phase after an overrun.
  Sleep(interval_ms - info.cycle_time_ms % interval_ms);
  info.wake_time_ms = SysTimeGetMs();
  return ERR_OK;
}

ResultCode SysTaskGetInterval(Handle task, uint32_t* interval_us) {
  const auto control = TaskControl::Find(task);
  if (!control || interval_us == nullptr) return ERR_PARAMETER;
  *interval_us = control->record().interval_us;
  return *interval_us != 0 ? ERR_OK : ERR_FAILED;
}

ResultCode SysTaskSetInterval(Handle task, uint32_t interval_us) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  const uint32_t present = control->record().interval_us;
  if (present == 0 || present % kUsPerMs != 0) return ERR_FAILED;
  control->record().interval_us = interval_us;
  return ERR_OK;
}

}  // namespace obrinda
