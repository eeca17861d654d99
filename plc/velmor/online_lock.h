// The lock that lets one thread at a time work on a connection. A task that is told to stop gives
// up waiting for it, so whoever holds it can join that task.
#pragma once

#include <mutex>
#include <thread>

#include "components/systask/task.h"
#include "platform/stop.h"
#include "platform/sync.h"

namespace obrinda {

// The holder may enter again. The others get it in the order in which they asked, so that a thread
// that reads without a pause starves nobody.
class OnlineLock : Pinned {
 public:
  // False when the time-out passed first, or when the task is to stop. When the caller's own work
  // is to stop while it waits, the holder's work is asked to stop too, through holder_work, so that
  // the caller need not wait for what the holder waits for.
  bool Enter(uint32_t timeout_ms, const Task* task, platform::StopSource* holder_work = nullptr);
  // Does nothing on a thread that does not hold it.
  void Leave();
  bool IsHeldByCaller() const;

  // Makes the waiting tasks look at their exit flags.
  void WakeWaiters();

 private:
  struct Waiter {
    std::thread::id thread;
    platform::Event wake;
    Waiter* next = nullptr;
  };

  Waiter** LinkTo(const Waiter* waiter);

  mutable std::mutex mutex_;  // Guards the rest.
  std::thread::id holder_;
  uint32_t depth_ = 0;
  Waiter* waiters_ = nullptr;
};

}  // namespace obrinda
