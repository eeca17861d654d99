// A task of the library's own: woken and joined, never killed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "components/cm/types.h"
#include "platform/sync.h"

namespace obrinda {

class TaskControl;

// Declare it after everything that its body uses, so that it is joined before they go. Every
// function may be called from any thread.
class Task : Pinned {
 public:
  struct Options {
    const char* name;
    uint32_t priority;
    // When set, a processor fault in the body is logged under this component, and the body is
    // started again on the same thread. What it held at the fault, locks included, stays held.
    ComponentId restart_after_fault = ComponentId::kNone;
    int32_t fault_info_id = 0;
  };

  Task() = default;
  ~Task();

  // Runs the body on a new task, after joining the one of an earlier Start. ERR_FAILED from the
  // body itself, and when the platform has no thread to give.
  ResultCode Start(const Options& options, std::function<void()> body);

  // Sets the exit flag and ends a Sleep.
  void RequestStop();
  // Waits for the body to return, and releases the task. From the body itself it does nothing.
  void Join();
  // Both in one, so that no Start can get between them.
  void Stop();

  // ERR_FAILED when the body is not running.
  ResultCode SetPriority(uint32_t priority);

  // True from Start until the body has returned.
  bool running() const;
  bool IsCurrent() const;
  // True after RequestStop, or after SysTaskSetExit on the task's handle.
  bool stopping() const;

  // For the body: sleeps until the time has passed or Wake is called. False when it is to stop.
  bool Sleep(uint32_t ms);
  // Ends the present Sleep, or the next.
  void Wake();

 private:
  using Run = std::shared_ptr<TaskControl>;

  Run CurrentRun() const;
  Run StopRun();
  void JoinRun(const Run& run);

  // Never held while waiting for the body; only SysTask's own locks are taken under it.
  mutable std::mutex mutex_;
  Run run_;                      // From Start to Join. Guarded by mutex_.
  bool stop_requested_ = false;  // Guarded by mutex_.
  platform::Event wake_;
};

}  // namespace obrinda
