// A stop that is asked of the work that a thread does for someone: its waits end early, so that a
// connection that is being ended comes back quickly whatever its peer does, and nothing need be
// killed. Code that waits needs to know nothing of who asks: it waits through these functions, and
// the thread that does the work says for whom, for as long as a StopScope lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/sync.h"

namespace obrinda::platform {

// How long a wait for a peer's answer may go on after the stop was asked for, so that a peer that
// answers at once still has its exchange finished.
inline constexpr uint32_t kStopGraceMs = 1000;

class StopSource : Pinned {
 public:
  StopSource() = default;
  // For a stop that only the thread of its scope can find out about: the waits of that thread ask
  // `poll` every `interval_ms`, while they last.
  StopSource(std::function<bool()> poll, uint32_t interval_ms)
      : poll_(std::move(poll)), interval_ms_(interval_ms) {}

  // The thread of the scope has just found out by itself: the waits need not ask for a while.
  void Postpone() { next_poll_ = Deadline(interval_ms_); }

  // From any thread.
  void Request();
  // Once the work that was to stop has ended.
  void Clear() { requested_ = false; }
  bool requested() const { return requested_; }

 private:
  friend class StopScope;

  // 0 when a wait of that kind is to end now; kForever while no stop was asked for.
  uint32_t RemainingMs(bool for_answer);

  std::atomic<bool> requested_ = false;
  std::atomic<uint32_t> requested_at_ = 0;  // In ticks.
  const std::function<bool()> poll_;
  const uint32_t interval_ms_ = kForever;
  Deadline next_poll_{interval_ms_};  // The scope's thread alone.
};

// The calling thread works for the source until the end of the scope. Scopes nest, and a stop of
// any of them counts.
class StopScope : Pinned {
 public:
  explicit StopScope(StopSource& source);
  ~StopScope();

  // Of the calling thread's scopes.
  static uint32_t RemainingMs(bool for_answer);

 private:
  StopSource& source_;
  StopScope* const outer_;
};

// Whether the calling thread's work is to stop.
inline bool StopRequested() { return StopScope::RemainingMs(false) == 0; }

// Event::Wait that also ends, with false, once the calling thread's work is to stop: at once, or
// for a wait for a peer's answer, after the grace.
bool WaitUnlessStopped(Event& event, uint32_t timeout_ms, bool for_answer);

// False when the pause was cut short.
bool PauseUnlessStopped(uint32_t ms);

}  // namespace obrinda::platform
