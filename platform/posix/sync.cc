#include "platform/sync.h"

#include <chrono>
#include <optional>
#include <utility>

namespace obrinda::platform {
namespace {

class TimedWait;

// Taken before an event's own mutex, never after it.
constinit std::mutex g_waits_mutex;
constinit TimedWait* g_waits = nullptr;

// Lists a wait, while it lasts, among those that a jump of the clock has to wake.
class TimedWait : Pinned {
 public:
  explicit TimedWait(Event& event) : event_(event) {
    const std::lock_guard guard(g_waits_mutex);
    next_ = std::exchange(g_waits, this);
  }
  ~TimedWait() {
    const std::lock_guard guard(g_waits_mutex);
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
  set_ = true;
  changed_.notify_one();
}

void Event::Reset() {
  const std::lock_guard guard(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeout_ms) {
  const Deadline deadline(timeout_ms);
  std::optional<TimedWait> listed;
  if (timeout_ms != 0 && timeout_ms != kForever) listed.emplace(*this);

  std::unique_lock guard(mutex_);
  while (!set_) {
    const uint32_t remaining = deadline.remaining_ms();
    if (remaining == 0) return false;
    if (remaining == kForever) {
      changed_.wait(guard);
    } else {
      changed_.wait_for(guard, std::chrono::milliseconds(remaining));
    }
  }
  set_ = false;
  return true;
}

void SleepMs(uint32_t ms) { Event().Wait(ms); }

void WakeTimedWaits() {
  const std::lock_guard guard(g_waits_mutex);
  for (const TimedWait* wait = g_waits; wait != nullptr; wait = wait->next()) {
    const std::lock_guard event_guard(wait->event().mutex_);
    wait->event().changed_.notify_all();
  }
}

}  // namespace obrinda::platform
