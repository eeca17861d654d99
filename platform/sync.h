// Locks, events and sleeping between the threads of this process.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "support/scope.h"

namespace obrinda::platform {

// The thread that holds it may enter again.
using Lock = std::recursive_mutex;

// Releases one waiter for each Set, and stays set while nobody waits. A waiter that was released
// may destroy it at once.
class Event : Pinned {
 public:
  void Set();
  void Reset();
  // False when the time-out passed first.
  bool Wait(uint32_t timeout_ms = kForever);

 private:
  friend void WakeTimedWaits();

  class Waiter;

  std::mutex mutex_;           // Taken in a Shelter only.
  Waiter* waiters_ = nullptr;  // In the order of their coming. Guarded by mutex_.
  bool set_ = false;           // Only while there is no waiter. Guarded by mutex_.
};

void SleepMs(uint32_t ms);

// Makes every timed wait look at the clock again.
void WakeTimedWaits();

}  // namespace obrinda::platform

namespace obrinda {

// Holds a lock to the end of the scope: `Guard guard(lock_);`
using Guard = std::lock_guard<platform::Lock>;
// The same where the lock is only tried, or given up early.
using LooseGuard = std::unique_lock<platform::Lock>;

}  // namespace obrinda
