#include "components/cmpeventmgr/turn.h"

#include <mutex>

namespace obrinda::events {

// A thread, as the others see it.
struct Taker {
  const Turn* awaited = nullptr;
};

namespace {

// Guards who holds and who awaits each turn. A leaf.
constinit std::mutex g_turns_mutex;
constinit thread_local Taker t_self;

}  // namespace

bool Turn::Take() {
  std::unique_lock guard(g_turns_mutex);
  for (const Turn* turn = this; turn != nullptr && turn->holder_ != nullptr;
       turn = turn->holder_->awaited) {
    if (turn->holder_ == &t_self) return false;
  }
  t_self.awaited = this;
  guard.unlock();
  {
    // Also when the task is ended in the wait.
    const ScopeExit stop_awaiting([&] {
      guard.lock();
      t_self.awaited = nullptr;
    });
    free_.Wait();
  }
  holder_ = &t_self;
  return true;
}

void Turn::GiveBack() {
  {
    const std::lock_guard guard(g_turns_mutex);
    holder_ = nullptr;
  }
  free_.Set();
}

}  // namespace obrinda::events
