#include "platform/sync.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/named_sync.h"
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

TEST(Event, SetsInQuickSuccessionReleaseAWaiterEach) {
  constexpr int kWaiters = 16;
  // Tried again when a waiter came too late for the sets.
  EXPECT_TRUE(test::Eventually([] {
    Event event;
    std::atomic<int> released = 0;
    std::vector<std::jthread> waiters(kWaiters);
    for (auto& waiter : waiters) waiter = std::jthread([&] { released += event.Wait(1000); });
    SleepMs(100);
    for (int i = 0; i < kWaiters; ++i) event.Set();
    waiters.clear();
    return released == kWaiters && !event.Wait(0);
  }));
}

// A set that meets a time-out or a jump of the clock counts once: for that wait, or for the next.
TEST(Event, NoSetIsLostOrDoubledAmongTimeOuts) {
  constexpr int kSets = 300;
  Event event;
  Event taken;
  std::atomic<int> released = 0;
  std::vector<std::jthread> waiters(3);
  for (auto& waiter : waiters) {
    waiter = std::jthread([&](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        if (!event.Wait(1)) continue;
        ++released;
        taken.Set();
      }
    });
  }
  for (int i = 0; i < kSets; ++i) {
    AdvanceTicks(i % 2);
    event.Set();
    ASSERT_TRUE(taken.Wait(60'000));
  }
  waiters.clear();
  EXPECT_EQ(released, kSets);
  EXPECT_FALSE(event.Wait(0));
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

TEST(Clock, AdvancingItEndsALongWaitOnANamedEvent) {
  constexpr uint32_t kHour = 3'600'000;
  const auto event = NamedEvent::Open("Sleepy");
  ASSERT_NE(event, nullptr);
  std::atomic<bool> timed_out = false;
  std::jthread sleeper([&] { timed_out = !event->Wait(kHour); });
  EXPECT_TRUE(test::Eventually([&] {
    AdvanceTicks(kHour / 10);
    return timed_out.load();
  }));
  // Ends the wait all the same, should the clock not have.
  event->Set();
}

}  // namespace
}  // namespace obrinda::platform
