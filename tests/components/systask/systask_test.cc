#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <tuple>
#include <vector>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "components/cmplog/cmplog.h"
#include "components/sysevent/sysevent.h"
#include "components/sysfile/sysfile.h"
#include "components/systimertc/systimertc.h"
#include "platform/named_sync.h"
#include "platform/sync.h"
#include "tests/components/systask/foreign_task.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using platform::TickCount;
using test::Eventually;
using test::ForeignTask;
using test::kLongMs;

class SysTask : public testing::Test {
  test::ScopedRuntime runtime_;
};

TEST_F(SysTask, BeginsSuspendedKnowsItselfAndIsReleasedByExit) {
  std::atomic<bool> ran = false;
  const ForeignTask task({.name = "A name of more than 19"}, [&](TaskInfo& info) {
    Handle current = nullptr;
    Handle os_handle = nullptr;
    EXPECT_EQ(SysTaskGetCurrent(&current), ERR_OK);
    EXPECT_EQ(current, info.task);
    EXPECT_EQ(SysTaskGetCurrentOSHandle(&os_handle), ERR_OK);
    EXPECT_EQ(os_handle, SysTaskGetOSHandle(current));
    EXPECT_EQ(SysTaskGetByOSHandle(os_handle), current);
    ran = true;
  });
  EXPECT_STREQ(task.record().name, "A name of more than");
  EXPECT_EQ(SysTaskJoin(task.handle(), 20), ERR_TIMEOUT);
  EXPECT_FALSE(ran);
  task.RunToEnd();
  EXPECT_TRUE(ran);
  EXPECT_EQ(task.record().flags, kTaskEnded);

  EXPECT_EQ(SysTaskJoin(task.handle(), 0), ERR_TIMEOUT);
  EXPECT_EQ(SysTaskWaitSleep(task.handle(), platform::kForever), ERR_OK);
  EXPECT_EQ(SysTaskDestroy(task.handle()), ERR_OK);
  EXPECT_EQ(SysTaskExit(task.handle(), 0), ERR_OK);
  EXPECT_EQ(SysTaskExit(task.handle(), 0), ERR_PARAMETER);
}

TEST_F(SysTask, RefusesWhatIsNoTask) {
  int stranger = 0;
  for (const Handle bad : {kInvalidHandle, Handle{}, Handle{&stranger}}) {
    for (auto* operation : {SysTaskResume, SysTaskSuspend, SysTaskSetExit, SysTaskDestroy,
                            SysTaskEnter, SysTaskLeave, SysTaskWaitInterval}) {
      EXPECT_EQ(operation(bad), ERR_PARAMETER);
    }
    for (auto* operation :
         {SysTaskExit, SysTaskEnd, SysTaskJoin, SysTaskSetInterval, SysTaskSetPriority}) {
      EXPECT_EQ(operation(bad, 1), ERR_PARAMETER);
    }
    EXPECT_EQ(SysTaskGenerateException(bad, 1, {}), ERR_PARAMETER);
    const uint32_t start = TickCount();
    EXPECT_EQ(SysTaskWaitSleep(bad, 15), ERR_FAILED);
    EXPECT_GE(TickCount() - start, 15u);
  }
  Handle current = nullptr;
  EXPECT_EQ(SysTaskGetCurrent(&current), ERR_FAILED);
  EXPECT_EQ(current, kInvalidHandle);
  EXPECT_EQ(reinterpret_cast<Word>(SysTaskGetOSHandle(kInvalidHandle)), 2u);
}

TEST_F(SysTask, TellsListenersOfCreationAndRelease) {
  using Heard = std::vector<std::pair<uint32_t, Handle>>;
  static Heard heard;
  const EventFunction listen = [](EventParameter* event) {
    heard.emplace_back(event->event_id, static_cast<TaskEventParameter*>(event->parameter)->task);
  };
  for (const uint32_t id : {0x10001, 0x10002}) {
    EventRegisterCallbackFunction(EventOpen(id, ComponentId::kSysTask, nullptr), listen, 0);
  }
  const Handle task = ForeignTask(ForeignTask::Idle).handle();
  EXPECT_EQ(heard, (Heard{{0x10001, task}, {0x10002, task}}));
}

TEST_F(SysTask, ASuspendedTaskStandsStillAndShowsItsContext) {
  std::atomic<int> rounds = 0;
  std::atomic<uintptr_t> frame = 0;
  const ForeignTask task([&](TaskInfo& info) {
    frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    for (; info.exit == 0; ++rounds) usleep(100);
  });
  task.Start();
  ASSERT_TRUE(Eventually([&] { return rounds > 0; }));
  ASSERT_EQ(SysTaskSuspend(task.handle()), ERR_OK);
  EXPECT_EQ(SysTaskSuspend(task.handle()), ERR_OK);
  const int at_rest = rounds;
  ExceptionContext context{};
  EXPECT_EQ(SysTaskGetContext(task.handle(), &context), ERR_OK);
  EXPECT_NE(context.program_counter, 0u);
  EXPECT_LT(frame - context.stack_pointer, 0x10000u);
  platform::SleepMs(20);
  EXPECT_EQ(rounds, at_rest);
  task.Start();
  EXPECT_TRUE(Eventually([&] { return rounds > at_rest; }));
}

// Wherever a suspension finds a task that uses one of them, the clock, the log, file names, named
// locks and events stay free for the others.
TEST_F(SysTask, ASuspendedTaskHoldsUpNobodyElse) {
  constexpr int kSuspensions = 40;
  constexpr auto kGenerous = std::chrono::seconds(20);
  platform::Event event;
  char path[256];
  const auto read_clock = [] { SysTimeRtcGet(nullptr); };
  const auto map_name = [&] { SysFileGetPath("probe.txt", path, sizeof path); };
  const auto open_lock = [] { platform::NamedLock::Open("SuspensionProbe"); };
  const auto set_event = [&] {
    event.Set();
    event.Reset();
  };
  const std::tuple<const char*, std::function<void()>, std::function<void()>> cases[] = {
      {"clock", read_clock,
       [] { LogAdd(nullptr, ComponentId::kSysTask, kLogInfo, ERR_OK, 0, "stamped"); }},
      {"file names", map_name, map_name},
      {"named locks", open_lock, open_lock},
      {"event", set_event, set_event},
  };
  for (const auto& [what, use, probe] : cases) {
    SCOPED_TRACE(what);
    std::atomic<int> rounds = 0;
    const ForeignTask task([&](TaskInfo& info) {
      for (; info.exit == 0; ++rounds) use();
    });
    task.Start();
    for (int i = 0; i < kSuspensions; ++i) {
      const int before = rounds;
      ASSERT_TRUE(Eventually([&] { return rounds > before; }));
      ASSERT_EQ(SysTaskSuspend(task.handle()), ERR_OK);
      auto other = std::async(std::launch::async, probe);
      const bool done = other.wait_for(kGenerous) == std::future_status::ready;
      task.Start();
      other.wait();
      EXPECT_TRUE(done) << "suspension " << i;
      if (!done) break;
    }
  }
}

TEST_F(SysTask, AGivenUpTaskKeepsItsRecordUntilItsThreadEnds) {
  platform::Event may_go_on;
  std::atomic<bool> saw_own_record = false;
  const ForeignTask task([&](TaskInfo& info) {
    const Handle self = info.task;
    may_go_on.Wait();
    saw_own_record = info.exit == 1 && info.task == self;
  });
  task.Start();
  const int threads_with_it = test::ThreadCount();
  const uint32_t start = TickCount();
  EXPECT_EQ(SysTaskExit(task.handle(), 0), ERR_OK);
  EXPECT_GE(TickCount() - start, 200u);
  EXPECT_EQ(SysTaskSetExit(task.handle()), ERR_PARAMETER);

  const ForeignTask next(ForeignTask::Idle);
  EXPECT_NE(next.handle(), task.handle());
  may_go_on.Set();
  EXPECT_TRUE(Eventually([&] { return saw_own_record.load(); }));
  EXPECT_TRUE(Eventually([&] { return test::ThreadCount() <= threads_with_it; }));
}

TEST_F(SysTask, KeepsItsPhaseAfterAnOverrun) {
  const ForeignTask task({.interval_us = 100'000}, [](TaskInfo& info) {
    SysTaskWaitSleep(info.task, 1);
    const uint32_t woke = info.wake_time_ms;
    platform::AdvanceTicks(250);
    EXPECT_EQ(SysTaskWaitInterval(info.task), ERR_OK);
    EXPECT_GE(info.cycle_time_ms, 250u);
    EXPECT_GE(info.wake_time_ms - woke, 300u);
    SysTaskSetExit(info.task);
    EXPECT_EQ(SysTaskWaitInterval(info.task), ERR_FAILED);
  });
  task.RunToEnd();
}

TEST_F(SysTask, OnlyAnIntervalOfWholeMillisecondsCanBeChanged) {
  for (const auto& [initial, result] :
       {std::pair(0u, ERR_FAILED), {1500, ERR_FAILED}, {2000, ERR_OK}}) {
    const ForeignTask task({.interval_us = initial}, ForeignTask::Idle);
    EXPECT_EQ(SysTaskSetInterval(task.handle(), 7), result);
    uint32_t interval = 0;
    EXPECT_EQ(SysTaskGetInterval(task.handle(), &interval), initial != 0 ? ERR_OK : ERR_FAILED);
    EXPECT_EQ(interval, result == ERR_OK ? 7 : initial);
    EXPECT_EQ(task.record().info.interval_us, initial);
  }
}

TEST_F(SysTask, AControllerProgramStartsOneThroughTheWrapper) {
  const TaskFunction function = [](TaskInfo* info) -> uint32_t {
    *static_cast<Handle*>(info->parameter) = info->task;
    return 0;
  };
  Handle task = nullptr;
  Handle seen = nullptr;
  EXPECT_EQ(test::CallWrapper("systaskcreate", "Iec", &function, &seen, 128, 0, 0, 0, &task), 0u);
  EXPECT_EQ(test::CallWrapper("systaskjoin", task, kLongMs), 0u);
  EXPECT_EQ(seen, task);
  EXPECT_EQ(test::CallWrapper("systaskexit", task, 0), 0u);
}

TEST(SysTaskPriority, FollowsTheSettingsOrElseTheBuiltInClasses) {
  const test::ScopedRuntime runtime(
      "[SysTask]\nOSPriority.Normal.Base=250\nOSPriority.Normal.End=254\n"
      "OSPriority.Low.Base=200\nOSPriority.High.Base=249\nOSPriority.High.End=249\n");
  const struct {
    uint32_t priority, platform;
    bool configured;
  } cases[] = {{30, 60, false},  {63, 126, false},  {95, 249, true},  {96, 249, false},
               {135, 250, true}, {136, 251, true},  {159, 253, true}, {160, 252, false},
               {195, 203, true}, {224, 255, false}, {300, 255, false}};
  for (const auto& [priority, platform, configured] : cases) {
    SCOPED_TRACE(priority);
    int32_t unconfigured = -1;
    EXPECT_EQ(SysTaskGetConfiguredPriority(priority, &unconfigured),
              configured ? platform : priority);
    EXPECT_EQ(unconfigured, configured ? 0 : 1);
    const ForeignTask task({.priority = priority}, ForeignTask::Idle);
    uint32_t read = 0;
    SysTaskGetPriority(task.handle(), &read);
    EXPECT_EQ(read, priority);
    SysTaskGetOSPriority(task.handle(), &read);
    EXPECT_EQ(read, platform);
  }
}

// TSan loses track of a thread that is cancelled.
#ifndef __SANITIZE_THREAD__

TEST_F(SysTask, ForcedEndUnwindsATaskWhereverItWaits) {
  const Handle unnamed = SysEventCreate(nullptr, nullptr);
  const Handle named = SysEventCreate("Never", nullptr);
  const ForeignTask::Body waits[] = {
      [](TaskInfo& info) { SysTaskWaitSleep(info.task, platform::kForever); },
      [&](TaskInfo&) { SysEventWait(unnamed, platform::kForever); },
      [&](TaskInfo&) { SysEventWait(unnamed, kLongMs); },
      [&](TaskInfo&) { SysEventWait(named, platform::kForever); },
      [](TaskInfo&) { sleep(kLongMs); },
  };
  for (const auto& wait : waits) {
    for (const bool suspended : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wait " << &wait - waits << ", suspended " << suspended);
      std::atomic<bool> unwound = false;
      const ForeignTask task([&](TaskInfo& info) {
        const ScopeExit note([&] { unwound = true; });
        SysTaskEnter(info.task);
        for (;;) wait(info);
      });
      task.Start();
      ASSERT_TRUE(Eventually([&] { return task.Has(kTaskInBody); }));
      EXPECT_EQ(SysTaskJoin(task.handle(), 20), ERR_TIMEOUT);
      if (suspended) {
        EXPECT_EQ(SysTaskSuspend(task.handle()), ERR_OK);
      }
      EXPECT_EQ(SysTaskExit(task.handle(), suspended ? kLongMs : 1), ERR_TIMEOUT);
      EXPECT_TRUE(unwound);
    }
  }
  SysEventDelete(named);
  SysEventDelete(unnamed);
}

TEST(SysTaskStop, ForcedEndTakesTheTasksThatWereLeftBehind) {
  const int threads = test::ThreadCount();
  const TaskFunction forever = [](TaskInfo*) -> uint32_t {
    for (;;) SysTaskWaitSleep(kInvalidHandle, kLongMs);
  };
  {
    const test::ScopedRuntime runtime;
    const auto create = [&] { return SysTaskCreate("Left", forever, nullptr, 128, 0, 0, {}, {}); };
    EXPECT_EQ(SysTaskExit(create(), kLongMs), ERR_TIMEOUT);
    create();
    EXPECT_EQ(SysTaskResume(create()), ERR_OK);
    const Handle given_up = create();
    SysTaskResume(given_up);
    EXPECT_EQ(SysTaskExit(given_up, 1), ERR_OK);
  }
  EXPECT_TRUE(Eventually([&] { return test::ThreadCount() == threads; }));
}

#endif

}  // namespace
}  // namespace obrinda
