#include "platform/sync.h"

#include <semaphore.h>

#include <ctime>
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

timespec MomentAfter(uint32_t ms) {
  constexpr long kNsPerMs = 1'000'000;
  constexpr long kNsPerSecond = 1000 * kNsPerMs;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long ns = now.tv_nsec + static_cast<long>(ms % 1000) * kNsPerMs;
  timespec moment{};
  moment.tv_sec = now.tv_sec + ms / 1000 + ns / kNsPerSecond;
  moment.tv_nsec = ns % kNsPerSecond;
  return moment;
}

}  // namespace

// Sleeps on a semaphore of its own, which can be posted after the event's mutex is given up. With a
// condition variable the woken thread runs into that mutex, and each hand-off costs up to three
// more system calls and two more switches.
class Event::Waiter : Pinned {
 public:
  // Under the event's mutex.
  explicit Waiter(Event& event) : event_(event) {
    sem_init(&bell_, 0, 0);
    *LinkTo(nullptr) = this;
  }

  ~Waiter() {
    // A thread that is ended in its wait leaves the set to another.
    if (!left_ && Leave(true)) event_.Set();
    if (heard_ != rings_) {
      // Whoever released it has yet to ring.
      const Shelter shelter;
      while (heard_ != rings_) Sleep(kForever);
    }
    sem_destroy(&bell_);
  }

  bool Await(const Deadline& deadline) {
    do {
      Sleep(deadline.remaining_ms());
      if (Leave(deadline.passed())) return true;
    } while (!left_);
    return false;
  }

  // Under the event's mutex. Ring must follow, and may do so without it.
  void Release() {
    *LinkTo(this) = next_;
    released_ = true;
    ++rings_;
  }
  void Ring() { sem_post(&bell_); }

  // Under the event's mutex: this one and those behind it look at the clock again.
  void RouseAll() {
    for (Waiter* waiter = this; waiter != nullptr; waiter = waiter->next_) {
      ++waiter->rings_;
      waiter->Ring();
    }
  }

 private:
  Waiter** LinkTo(const Waiter* waiter) const {
    Waiter** link = &event_.waiters_;
    while (*link != waiter) link = &(*link)->next_;
    return link;
  }

  // May return early.
  void Sleep(uint32_t ms) {
    if (ms == kForever) {
      if (sem_wait(&bell_) == 0) ++heard_;
      return;
    }
    const timespec end = MomentAfter(ms);
    if (sem_clockwait(&bell_, CLOCK_MONOTONIC, &end) == 0) ++heard_;
  }

  // Answers whether it was released. Otherwise it stays in the list, unless it gives up.
  bool Leave(bool giving_up) {
    const ShelteredGuard guard(event_.mutex_);
    if (!released_ && giving_up) *LinkTo(this) = next_;
    left_ = released_ || giving_up;
    return released_;
  }

  Event& event_;
  sem_t bell_{};
  // Guarded by the event's mutex, until it has left.
  Waiter* next_ = nullptr;
  bool released_ = false;
  uint32_t rings_ = 0;
  // The waiting thread's own.
  uint32_t heard_ = 0;
  bool left_ = false;
};

// An event's mutex is taken in a Shelter only, since a task that was suspended with it would hold
// up every user of the event. A release is rung in the same Shelter, or its waiter would sleep on.
void Event::Set() {
  const Shelter shelter;
  std::unique_lock guard(mutex_);
  Waiter* const waiter = waiters_;
  set_ = waiter == nullptr;
  if (set_) return;
  waiter->Release();
  guard.unlock();
  waiter->Ring();
}

void Event::Reset() {
  const ShelteredGuard guard(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeout_ms) {
  const Deadline deadline(timeout_ms);
  std::optional<TimedWait> listed;
  if (timeout_ms != 0 && timeout_ms != kForever) listed.emplace(*this);

  std::optional<Shelter> shelter(std::in_place);
  std::unique_lock guard(mutex_);
  if (set_ || timeout_ms == 0) return std::exchange(set_, false);
  Waiter waiter(*this);
  guard.unlock();
  shelter.reset();
  return waiter.Await(deadline);
}

void SleepMs(uint32_t ms) { Event().Wait(ms); }

void WakeTimedWaits() {
  const ShelteredGuard guard(g_waits_mutex);
  for (const TimedWait* wait = g_waits; wait != nullptr; wait = wait->next()) {
    const std::lock_guard event_guard(wait->event().mutex_);
    if (Event::Waiter* first = wait->event().waiters_) first->RouseAll();
  }
}

}  // namespace obrinda::platform
