#include "platform/sync.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/process.h"

namespace obrinda::platform {
namespace {

TEST(Event, KeepsOneSetForOneWait) {
  Event event;
  event.Set();
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  const uint32_t start = TickCount();
  EXPECT_FALSE(event.Wait(20));
  EXPECT_GE(TickCount() - start, 20u);
}

TEST(Clock, AdvancingItEndsALongSleep) {
  constexpr uint32_t kHour = 3'600'000;
  std::atomic<bool> woke = false;
  const std::jthread sleeper([&] {
    SleepMs(kHour);
    woke = true;
  });
  EXPECT_TRUE(test::Eventually([&] {
    AdvanceTicks(kHour / 10);
    return woke.load();
  }));
}

}  // namespace
}  // namespace obrinda::platform
