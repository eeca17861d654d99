// A task of the library's own: woken and joined, never killed.
#pragma once

#include <atomic>
#include <functional>

#include "components/cm/types.h"
#include "platform/sync.h"

namespace obrinda {

// Declare it after everything that its body uses, so that it is joined before they go. Start and
// Join belong to the owner, one thread at a time; the rest may be called from anywhere.
class Task : Pinned {
 public:
  struct Options {
    const char* name;
    uint32_t priority;
    // When set, a processor fault in the body is logged under this component, and the body is
    // started again.
    ComponentId restart_after_fault = ComponentId::kNone;
  };

  Task() = default;
  ~Task() { Stop(); }

  // Runs the body on a new task, after joining the one of an earlier Start.
  ResultCode Start(const Options& options, std::function<void()> body);

  // Sets the exit flag and ends a Sleep.
  void RequestStop();
  // Waits for the body to return, and releases the task. From the body itself it does nothing.
  void Join();
  void Stop() {
    RequestStop();
    Join();
  }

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
  std::function<void()> body_;
  std::atomic<Handle> handle_ = nullptr;
  platform::Event wake_;
};

}  // namespace obrinda
