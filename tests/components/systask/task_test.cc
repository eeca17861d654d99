#include "components/systask/task.h"

#include <thread>
#include <vector>

#include "tests/components/systask/foreign_task.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using platform::kForever;
using test::Eventually;

constexpr Task::Options kOptions{.name = "Worker", .priority = 128};

TEST(Task, SleepsUntilWokenOrStoppedAndCanStartAgain) {
  Task task;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> wakes = 0;
    const auto captured = std::make_shared<int>();
    const auto body = [&, captured] {
      EXPECT_TRUE(task.IsCurrent());
      EXPECT_EQ(task.Start(kOptions, [] {}), ERR_FAILED);
      task.Join();
      while (task.Sleep(kForever)) ++wakes;
    };
    ASSERT_EQ(task.Start(kOptions, body), ERR_OK);
    EXPECT_TRUE(task.running());
    EXPECT_FALSE(task.IsCurrent() || task.stopping());
    task.Wake();
    EXPECT_TRUE(Eventually([&] { return wakes == 1; }));
    task.Stop();
    EXPECT_FALSE(task.running());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(captured.use_count(), 2) << "the task still holds its copy of the body";
  }
}

TEST(Task, ManyThreadsMayStartAndStopItAndOneBodyRunsAtATime) {
  Task task;
  int runs = 0;
  {
    std::vector<std::jthread> threads(4);
    for (auto& thread : threads) {
      thread = std::jthread([&] {
        for (int i = 0; i < 20; ++i) {
          EXPECT_EQ(task.Start(kOptions, [&] { ++runs; }), ERR_OK);
          if (i % 2 == 0) task.Stop();
        }
      });
    }
  }
  task.Join();
  EXPECT_EQ(runs, 80);
}

TEST(Task, IsStoppedButNeverKilledThroughItsHandle) {
  std::atomic<Handle> handle = nullptr;
  platform::Event may_return;
  Task task;
  task.Start(kOptions, [&] {
    handle = CurrentTask();
    EXPECT_FALSE(task.Sleep(kForever));
    may_return.Wait();
  });
  ASSERT_TRUE(Eventually([&] { return handle != nullptr; }));
  EXPECT_EQ(SysTaskSuspend(handle), ERR_OK);
  EXPECT_EQ(SysTaskDestroy(handle), ERR_FAILED);
  EXPECT_TRUE(task.stopping() && task.running());
  may_return.Set();
  task.Join();
  EXPECT_EQ(SysTaskSetExit(handle), ERR_PARAMETER);
}

TEST(Task, OneThatItsBodyDestroyedIsGoneWhenTheRuntimeHasStopped) {
  std::atomic<bool> returned = false;
  {
    const test::ScopedRuntime runtime;
    platform::Event started;
    std::atomic<bool> destroyed = false;
    auto task = std::make_unique<Task>();
    task->Start(kOptions, [&] {
      started.Wait();
      task.reset();
      destroyed = true;
      platform::SleepMs(100);
      returned = true;
    });
    started.Set();
    ASSERT_TRUE(Eventually([&] { return destroyed.load(); }));
  }
  EXPECT_TRUE(returned);
}

TEST(Task, LogsAFaultAndStartsItsBodyAgain) {
  const test::ScopedRuntime runtime;
  std::atomic<int> runs = 0;
  Task task;
  task.Start({.name = "Fragile", .priority = 95, .restart_after_fault = ComponentId::kCmpBlkDrvUdp},
             [&] {
               if (++runs < 3) test::WriteToNowhere();
             });
  task.Join();
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(test::Logged("*EXCEPTION* <Task>Fragile</Task> <IP>0x"));
}

}  // namespace
}  // namespace obrinda
