#include "plc/velmor/online_lock.h"

#include "platform/thread.h"

namespace obrinda {

using platform::ShelteredGuard;

bool OnlineLock::Enter(uint32_t timeout_ms, const Task* task, platform::StopSource* holder_work) {
  const auto is_to_stop = [task] { return task != nullptr && task->stopping(); };
  const std::thread::id self = std::this_thread::get_id();
  // A thread that was ended in the queue would leave its place there behind.
  const platform::Shelter shelter;
  std::unique_lock guard(mutex_);
  if (is_to_stop()) return false;
  if (depth_ == 0 || holder_ == self) {
    holder_ = self;
    ++depth_;
    return true;
  }

  const platform::Deadline deadline(timeout_ms);
  Waiter waiter{.thread = self};
  *LinkTo(nullptr) = &waiter;
  while (holder_ != self) {
    if (deadline.passed() || is_to_stop()) {
      *LinkTo(&waiter) = waiter.next;
      return false;
    }
    guard.unlock();
    if (holder_work == nullptr) {
      waiter.wake.Wait(deadline.remaining_ms());
    } else if (!platform::WaitUnlessStopped(waiter.wake, deadline.remaining_ms(), false) &&
               platform::StopRequested()) {
      holder_work->Request();
      holder_work = nullptr;
    }
    guard.lock();
  }
  return true;
}

void OnlineLock::Leave() {
  const ShelteredGuard guard(mutex_);
  if (holder_ != std::this_thread::get_id() || --depth_ != 0) return;
  holder_ = {};
  if (waiters_ == nullptr) return;
  Waiter* first = std::exchange(waiters_, waiters_->next);
  holder_ = first->thread;
  depth_ = 1;
  first->wake.Set();
}

bool OnlineLock::IsHeldByCaller() const {
  const ShelteredGuard guard(mutex_);
  return holder_ == std::this_thread::get_id();
}

void OnlineLock::WakeWaiters() {
  const ShelteredGuard guard(mutex_);
  for (Waiter* waiter = waiters_; waiter != nullptr; waiter = waiter->next) waiter->wake.Set();
}

OnlineLock::Waiter** OnlineLock::LinkTo(const Waiter* waiter) {
  Waiter** link = &waiters_;
  while (*link != waiter) link = &(*link)->next;
  return link;
}

}  // namespace obrinda
