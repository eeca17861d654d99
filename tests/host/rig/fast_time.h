// Waiting for a condition while the library's pauses and time-outs pass in no time. For programs
// that are linked with its insides.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "tests/harness/process.h"

namespace obrinda::test {

// Like Eventually, but moves the ticks on whenever nothing else happens. A reply that is still in
// the kernel may be taken for none, so a test must allow for a time-out that it did not cause.
[[nodiscard]] inline bool EventuallyInFastTime(const std::function<bool()>& condition) {
  constexpr uint32_t kStepMs = 1000;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (OtherThreadsSleep()) platform::AdvanceTicks(kStepMs);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace obrinda::test
