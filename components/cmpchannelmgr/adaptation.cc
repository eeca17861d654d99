/*
 * Fits the window to the fate of the blocks sent, and smooths the time-out. Adapt counts blocks
 * and grows the window by one after three windows' worth. At a loss it calls Shrink, which halves
 * the size or locks it.
 */
#include "components/cmpchannelmgr/adaptation.h"

#include <algorithm>

namespace obrinda::channel {
namespace {

constexpr uint16_t kMaxWindow = 15;
constexpr uint32_t kWindowsBeforeGrowth = 3;
constexpr uint16_t kLossesBeforeLock = 2;
constexpr uint16_t kLocked = 0xFFFF;
constexpr uint32_t kLockMs = 60000;

constexpr uint32_t kRoundTripsPerTimeout = 3;
constexpr uint64_t kWeightOfThePast = 4;
constexpr uint32_t kMinTimeoutMs = 400;
constexpr uint32_t kMaxTimeoutMs = 4000;

}  // namespace

void Window::Adapt(bool retransmission, uint32_t now) {
  if (state_ == kLocked && now - lock_time_ > kLockMs) {
    count_ = 0;
    // One step short of the lock, so a further loss at the marked size locks again at once.
    state_ = kLossesBeforeLock;
  }
  if (retransmission) {
    // Repeats within one window's worth of blocks count as the same loss.
    if (count_ >= size_) Shrink(now);
  } else if (count_ >= kWindowsBeforeGrowth * size_ && state_ != kLocked) {
    count_ = 0;
    previous_ = size_;
    if (size_ < kMaxWindow) ++size_;
  }
  ++count_;
}

// With losses each time it grows from 4 to 5, the first two cut 5 to 3 and the third locks at 4.
void Window::Shrink(uint32_t now) {
  count_ = 0;
  if (state_ == kLossesBeforeLock && previous_ == mark_) {
    // A window of 0 would stall the channel for good.
    size_ = std::max<uint16_t>(mark_, 1);
    state_ = kLocked;
    lock_time_ = now;
    return;
  }
  if (state_ == kLocked || previous_ == 1) {
    state_ = 0;
    mark_ = 0;
  } else if (previous_ == mark_) {
    ++state_;
  } else {
    state_ = 1;
    mark_ = previous_;
  }
  previous_ = size_;
  size_ = std::max((size_ + 1) / 2, 1);
}

uint32_t AdaptTimeout(uint32_t timeout_ms, uint32_t round_trip_ms) {
  // 2000 ms and a trip of 100 ms give 666, then 552, then 1656.
  const uint64_t past = timeout_ms / kRoundTripsPerTimeout;
  const uint64_t smoothed = (round_trip_ms + kWeightOfThePast * past) / (kWeightOfThePast + 1);
  return std::clamp<uint64_t>(kRoundTripsPerTimeout * smoothed, kMinTimeoutMs, kMaxTimeoutMs);
}

}  // namespace obrinda::channel
