// A thread that others can hold still, look at, end and wait for. Every function may be called from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/fault.h"
#include "support/scope.h"

namespace obrinda::platform {

class Thread : Pinned {
 public:
  // Throws std::bad_alloc.
  Thread();
  // Joins, so the thread must not destroy its own object.
  ~Thread();

  // Once, and before anything else. The thread begins suspended; one that could not be created
  // counts as finished.
  void Create(std::string_view name, std::function<void()> body);
  bool created() const;

  // Stops the thread wherever it is, or where it leaves its Shelter. False when it has finished,
  // does not answer, or may no longer be suspended.
  bool Suspend();
  void Resume();
  void ResumeForGood();

  // From 0, the most urgent, to 255; false for any other number. Lacking the privilege is no
  // failure.
  bool SetPriority(uint32_t priority);

  // Empty when the thread has finished or does not answer.
  std::optional<ProcessorContext> Context();

  // Makes the thread unwind and end at its next Checkpoint or blocking system call.
  void ForceEnd();
  bool forced_to_end() const;

  bool IsCurrent() const;
  bool finished() const;
  // False when the time-out passed first.
  bool WaitUntilFinished(uint32_t timeout_ms);
  // When it returns, the thread executes nothing any more.
  void Join();

  // Where the calling thread obeys Suspend and ForceEnd without being interrupted for it.
  static void Checkpoint();
  // Unwinds the calling thread and ends it.
  [[noreturn]] static void EndCurrent();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Within its scope the calling thread is neither suspended nor ended. For the locks and waits that
// whoever would resume it needs as well.
class Shelter : Pinned {
 public:
  Shelter();
  ~Shelter();

 private:
  Thread::State* thread_;
  int outer_cancel_state_ = 0;
};

// Holds a mutex, in a Shelter, to the end of the scope.
class ShelteredGuard {
 public:
  explicit ShelteredGuard(std::mutex& mutex) : guard_(mutex) {}

 private:
  Shelter shelter_;
  std::lock_guard<std::mutex> guard_;
};

}  // namespace obrinda::platform
