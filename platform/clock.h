// The monotonic clock with which every time-out is measured.
#pragma once

#include <cstdint>

namespace obrinda::platform {

// A time-out that never passes.
inline constexpr uint32_t kForever = 0xFFFFFFFF;

uint64_t MonotonicNs();

// Milliseconds; wraps after 49 days, so compare by unsigned difference.
uint32_t TickCount();

// For tests: moves the clock forward, and with it the end of every SleepMs and Event::Wait.
void AdvanceTicks(uint32_t ms);

// The moment at which a time-out passes.
class Deadline {
 public:
  explicit Deadline(uint32_t timeout_ms);

  bool passed() const { return remaining_ms() == 0; }
  // Rounded up, so that waiting this long is enough; kForever when there is no limit.
  uint32_t remaining_ms() const;

 private:
  uint64_t end_ns_;
};

}  // namespace obrinda::platform
