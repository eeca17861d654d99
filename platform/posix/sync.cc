#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/thread.h"

namespace obrinda::platform {
namespace {

class TimedWait;

// Taken before an event's own mutex, never after it. Only in a Shelter, since a task that was
// suspended with it would hold up every timed wait of the process.
constinit std::mutex g_waits_mutex;
constinit TimedWait* g_waits = nullptr;

// Lists a wait, while it lasts, among those that a jump of the clock has to wake.
class TimedWait : Pinned {
 public:
  explicit TimedWait(Event& event) : event_(event) {
    const ShelteredGuard guard(g_waits_mutex);
    next_ = std::exchange(g_waits, this);
  }
  ~TimedWait() {
    const ShelteredGuard guard(g_waits_mutex);
    TimedWait** link = &g_waits;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }

  Event& event() const { return event_; }
  TimedWait* next() const { return next_; }

 private:
  Event& event_;
  TimedWait* next_;
};

}  // namespace

void Event::Set() {
  // Notified under the mutex, or the waiter could destroy the event before the notification.
  const std::lock_guard guard(mutex_);
  // A set that a waiter has yet to pick up must not swallow the one for the next waiter.
  if (sets_ < std::max(waiters_, 1U)) ++sets_;
  changed_.notify_one();
}

void Event::Reset() {
  const std::lock_guard guard(mutex_);
  sets_ = 0;
}

bool Event::Wait(uint32_t timeout_ms) {
  const Deadline deadline(timeout_ms);
  std::optional<TimedWait> listed;
  if (timeout_ms != 0 && timeout_ms != kForever) listed.emplace(*this);

  std::unique_lock guard(mutex_);
  ++waiters_;
  // Also when the thread is ended in the wait.
  const ScopeExit leave([this] { sets_ = std::min(sets_, std::max(--waiters_, 1U)); });
  while (sets_ == 0) {
    const uint32_t remaining = deadline.remaining_ms();
    if (remaining == 0) return false;
    if (remaining == kForever) {
      changed_.wait(guard);
    } else {
      changed_.wait_for(guard, std::chrono::milliseconds(remaining));
    }
  }
  --sets_;
  return true;
}

void SleepMs(uint32_t ms) { Event().Wait(ms); }

void WakeTimedWaits() {
  const ShelteredGuard guard(g_waits_mutex);
  for (const TimedWait* wait = g_waits; wait != nullptr; wait = wait->next()) {
    const std::lock_guard event_guard(wait->event().mutex_);
    wait->event().changed_.notify_all();
  }
}

}  // namespace obrinda::platform
