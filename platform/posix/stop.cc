#include "platform/stop.h"

#include <algorithm>
#include <utility>

namespace obrinda::platform {
namespace {

// How often a waiter looks at its stop. Only waits that last longer wake at all.
constexpr uint32_t kStopLookMs = 50;

constinit thread_local StopScope* t_scope = nullptr;

}  // namespace

void StopSource::Request() {
  if (requested_) return;
  requested_at_ = TickCount();
  requested_ = true;
}

uint32_t StopSource::RemainingMs(bool for_answer) {
  if (!requested_ && poll_ && next_poll_.passed()) {
    next_poll_ = Deadline(interval_ms_);
    if (poll_()) Request();
  }
  if (!requested_) return kForever;
  if (!for_answer) return 0;
  const uint32_t passed_ms = TickCount() - requested_at_;
  return passed_ms < kStopGraceMs ? kStopGraceMs - passed_ms : 0;
}

StopScope::StopScope(StopSource& source) : source_(source), outer_(std::exchange(t_scope, this)) {}

StopScope::~StopScope() { t_scope = outer_; }

uint32_t StopScope::RemainingMs(bool for_answer) {
  uint32_t remaining = kForever;
  for (StopScope* scope = t_scope; scope != nullptr; scope = scope->outer_) {
    remaining = std::min(remaining, scope->source_.RemainingMs(for_answer));
  }
  return remaining;
}

bool WaitUnlessStopped(Event& event, uint32_t timeout_ms, bool for_answer) {
  if (t_scope == nullptr) return event.Wait(timeout_ms);
  const Deadline deadline(timeout_ms);
  while (true) {
    // With nothing left, an event that is set already still counts.
    const uint32_t left = StopScope::RemainingMs(for_answer);
    if (event.Wait(std::min({deadline.remaining_ms(), left, kStopLookMs}))) return true;
    if (left == 0 || deadline.passed()) return false;
  }
}

bool PauseUnlessStopped(uint32_t ms) {
  if (t_scope == nullptr) {
    SleepMs(ms);
    return true;
  }
  Event never;
  WaitUnlessStopped(never, ms, false);
  return !StopRequested();
}

}  // namespace obrinda::platform
