// Starting and stopping: the manager with its hooks, and the runtime that counts its users.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "components/cm/component.h"
#include "components/cmpeventmgr/cmpeventmgr.h"
#include "platform/sync.h"
#include "support/text.h"
#include "tests/components/cm/fakes.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Eventually;
using testing::ElementsAre;
using testing::HasSubstr;
using Lifecycle = test::WithFakes;

bool IsRunning() { return CMGetNumOfComponents() != 0; }

// Adds a running component to a runtime that RuntimeStart has started.
void AddRunning(ComponentHook hook) {
  const ComponentInfo info{.name = "Added", .hook = hook, .state = ComponentStatus::kRunning};
  ASSERT_TRUE(IsValid(CMAddComponent(&info, nullptr)));
}

TEST_F(Lifecycle, HooksGoForwardAtTheStartAndInReverseAtTheStop) {
  ASSERT_EQ(Start(), ERR_OK);
  EXPECT_EQ(TakeHooks(), "A1 B1 A8 B8 A2 B2 A3 B3 A7 B7 A4 B4 A5 B5 A6 B6");
  EXPECT_EQ(CMInitEnd(), ERR_DUPLICATE);
  EXPECT_EQ(CMInit2(nullptr, StaticComponentList, true), ERR_FAILED);
  EXPECT_EQ(CMExit(), ERR_OK);
  EXPECT_EQ(TakeHooks(), "B10 A10 B11 A11 B12 A12 B13 A13 B14 A14 B17 A17 B15 A15 A24 B24");
  EXPECT_EQ(CMCallHook(CH_CYCLIC, 0, 0, false), ERR_FAILED);
}

TEST_F(Lifecycle, SystemComponentsComeFirstAndGetTheSystemHooksOnce) {
  ASSERT_EQ(Start({}, /*a_is_system=*/true), ERR_OK);
  EXPECT_THAT(TakeHooks(), testing::StartsWith("A1 A8 B1 B8 A2 B2"));
  std::vector<std::string> names;
  for (auto* at = CMGetFirstComponent(nullptr); at; at = CMGetNextComponent(at, nullptr)) {
    EXPECT_EQ(CMGetComponentByIndex(names.size()), at);
    names.emplace_back(at->name);
  }
  EXPECT_EQ(CMGetNumOfComponents(), std::ssize(names));
  EXPECT_EQ(CMGetComponentByIndex(names.size()), nullptr);
  names.resize(12);
  EXPECT_THAT(names, ElementsAre("A", "CM", "SysMem", "SysOut", "SysSem", "SysTime", "CmpSettings",
                                 "SysFile", "CmpLog", "CmpMemPool", "CmpChecksum", "SysModule"));
}

TEST_F(Lifecycle, ADeferredStartIsFinishedAlsoAfterCycles) {
  a_.on_hook = [](uint32_t hook, Word first) {
    if (hook == CH_INIT) *reinterpret_cast<int32_t*>(first) = 1;
    return ERR_OK;
  };
  ASSERT_EQ(Start(), ERR_OK);
  CMCallHook(CH_CYCLIC, 0, 0, false);
  EXPECT_EQ(TakeHooks(), "A1 B1 A8 B8 A2 B2");
  EXPECT_EQ(CMInitEnd(), ERR_OK);
  CMCallHook(CH_CYCLIC, 0, 0, false);
  EXPECT_EQ(TakeHooks(), "A3 B3 A7 B7 A4 B4 A5 B5 A6 B6 A20 B20");
}

TEST_F(Lifecycle, AComponentThatFailsIsLeftOutUnlessItIsASystemComponent) {
  for (ResultCode* answer : {&a_.entry_answer, &a_.import_answer}) {
    *answer = ERR_NO_MEMORY;
    EXPECT_EQ(Start({}, /*a_is_system=*/true), ERR_FAILED);
    EXPECT_EQ(TakeHooks(), "");
    EXPECT_EQ(CMGetComponent(ComponentId::kCM), nullptr);

    EXPECT_EQ(Start(), ERR_OK);
    EXPECT_EQ(CMInitComponent(CMGetComponentByName("A", nullptr)), ERR_FAILED);
    CMCallHook(CH_CYCLIC, 0, 0, false);
    CMExit();
    EXPECT_THAT(TakeHooks(), testing::AllOf(HasSubstr("B20"), testing::Not(HasSubstr("A"))));
    *answer = ERR_OK;
  }
}

TEST_F(Lifecycle, AMissingSettingsFileEndsTheStartAndLeavesNothing) {
  test::WriteFile("Empty.cfg", "");
  const int descriptors = test::DescriptorCount();
  for (const char* file : {"Missing.cfg", "Empty.cfg", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(CMInit(file, Table(/*a_is_system=*/true)), ERR_FAILED);
    EXPECT_EQ(TakeHooks(), "A1 A15");
    EXPECT_NE(CMInitEnd(), ERR_OK);
    EXPECT_EQ(CMGetAPI("CMInit", nullptr, 0), ERR_FAILED);
    EXPECT_EQ(test::DescriptorCount(), descriptors);

    EXPECT_EQ(CMInit2(file, StaticComponentList, true), ERR_OK);
    CMExit();
  }
  EXPECT_EQ(CMInit("MyGWClient.cfg", StaticComponentList), ERR_OK);
}

TEST_F(Lifecycle, ExitCommIsRepeatedWithPausesAndForTenSecondsAtMost) {
  std::vector<uint64_t> calls;
  a_.on_hook = [&](uint32_t hook, Word) {
    if (hook == CH_EXIT_COMM) calls.push_back(platform::MonotonicNs());
    if (hook == CH_EXIT_COMM && calls.size() == 20) platform::AdvanceTicks(10000);
    return ERR_PENDING;
  };
  ASSERT_EQ(Start(), ERR_OK);
  CMExit();
  ASSERT_EQ(calls.size(), 20u);
  EXPECT_GE(calls.back() - calls.front(), 19'000'000u);
  EXPECT_THAT(TakeHooks(), HasSubstr("B10 A10 B11 A11 B12 A12"));
}

TEST_F(Lifecycle, EventsAnnounceTheStagesOfTheStop) {
  static std::vector<uint32_t> seen;
  seen.clear();
  ASSERT_EQ(Start(), ERR_OK);
  for (uint32_t id = 0x10001; id <= 0x10005; ++id) {
    const auto note = [](EventParameter* event) { seen.push_back(event->event_id); };
    EventRegisterCallbackFunction(EventOpen(id, ComponentId::kCM, nullptr), note, 0);
  }
  a_.on_hook = [](uint32_t hook, Word) {
    if (hook <= CH_EXIT) seen.push_back(hook);
    return ERR_OK;
  };
  CMExit();
  EXPECT_THAT(seen, ElementsAre(0x10001, 0x10002, 10, 0x10003, 11, 0x10004, 12, 0x10005, 13, 14));
}

TEST_F(Lifecycle, TheLogTellsEachStepUnderItsInfoId) {
  std::vector<std::string> lines;
  std::string steps;
  b_.on_hook = [&](uint32_t hook, Word) {
    if (hook != CH_EXIT_BEFORE_FINAL) return ERR_OK;
    for (const LogEntry& entry : test::LoggedEntries()) {
      if (entry.component != ComponentId::kCM) continue;
      lines.push_back(
          Format("%u %d %d %s", entry.log_class, entry.error_id, entry.info_id, entry.text));
      // These come once for each component, or only with another filter.
      const bool varies = entry.info_id == 0 || entry.info_id == 7 || entry.info_id == 15;
      if (!varies) steps += Format("%d ", entry.info_id);
    }
    return ERR_OK;
  };
  a_.import_answer = ERR_NO_MEMORY;
  ASSERT_EQ(Start("[ComponentManager]\nComponent.0=Lost\nComponent.1=Probe\n"), ERR_OK);
  CMExit();
  EXPECT_EQ(steps,
            "4 6 10 12 14 17 13 21 22 23 8 9 8 9 24 25 26 27 47 48 28 29 30 31 32 33 34 "
            "35 45 46 43 44 41 42 39 40 37 38 36 ");
  for (const char* line : {
           "1 0 6 <Version>3.4.1.0</Version> <BuildDate>Jul 16 2010</BuildDate>",
           "1 0 7 SystemComponent: <name>CM</name> init, <id>0x00000001</id> "
           "<version>3.4.1.0</version>",
           "4 1 12 *** Error: <cmp>Lost</cmp> NOT loaded",
           "1 0 15 <name> Probe </name> init, <id>0x00002000</id> <version>1.2.3.4</version>",
           "4 1 22 Import function failed of <name>A</name>",
           "1 0 47 Call CH_INIT201...",
           "1 0 45 CH_EXIT_COMM...",
       }) {
    EXPECT_THAT(lines, testing::Contains(line));
  }
}

TEST_F(Lifecycle, ShutdownIsRequestedUntilTheNextStart) {
  ASSERT_EQ(Start(), ERR_OK);
  EXPECT_EQ(test::CallWrapper("cmshutdown", 7), Word{ERR_OK});
  EXPECT_EQ(CMGetExit(), 1);
  CMExit();
  ASSERT_EQ(Start(), ERR_OK);
  EXPECT_EQ(CMGetExit(), 0);
}

std::vector<uint32_t> g_quiet_hooks;
int g_busy_cycles = 0;

ResultCode NoteQuietHook(uint32_t hook, Word, Word) {
  g_quiet_hooks.push_back(hook);
  return ERR_OK;
}

constexpr Component kQuiet{.id = ComponentId{0x1003}, .hook = NoteQuietHook};
constexpr Component kBusy{.id = ComponentId{0x1004}, .cycle = [] { ++g_busy_cycles; }};

template <const Component& kComponent>
ComponentHook HookOf() {
  ComponentInitRecord record{};
  Attach<kComponent>(&record);
  return record.HookFunction;
}

TEST_F(Lifecycle, CyclesGoOnlyToTheBuiltInComponentsThatWorkInThem) {
  g_quiet_hooks.clear();
  g_busy_cycles = 0;
  EXPECT_FALSE(WorksInCycles(HookOf<kQuiet>()));
  EXPECT_TRUE(WorksInCycles(HookOf<kBusy>()));
  EXPECT_FALSE(WorksInCycles(nullptr));
  // Nothing is known of a module's hook.
  EXPECT_TRUE(WorksInCycles(NoteQuietHook));

  ASSERT_EQ(Start(), ERR_OK);
  for (const ComponentHook hook : {HookOf<kQuiet>(), HookOf<kBusy>()}) AddRunning(hook);
  TakeHooks();
  for (int i = 0; i < 3; ++i) CMCallHook(CH_CYCLIC, 0, 0, i == 1);
  CMCallHook(CH_EXIT_COMM, 0, 0, true);
  EXPECT_EQ(g_busy_cycles, 3);
  EXPECT_THAT(g_quiet_hooks, ElementsAre(CH_EXIT_COMM));
  EXPECT_EQ(TakeHooks(), "A20 B20 B20 A20 A20 B20 B10 A10");
}

TEST(Runtime, RunsFromTheFirstUserToTheLast) {
  static std::atomic<int> cycles;
  EXPECT_EQ(RuntimeStop(), ERR_OK);
  ASSERT_EQ(RuntimeStart(), ERR_OK);
  ASSERT_EQ(RuntimeStart(), ERR_OK);
  EXPECT_EQ(RuntimeStop(), ERR_OK);
  cycles = 0;
  AddRunning([](uint32_t hook, Word, Word) -> ResultCode {
    if (hook == CH_CYCLIC) ++cycles;
    return ERR_OK;
  });
  EXPECT_TRUE(Eventually([] { return cycles >= 3; }));
  EXPECT_EQ(RuntimeStop(), ERR_OK);
  EXPECT_FALSE(IsRunning());
}

TEST(Runtime, AFailedStartCountsItsUserAndIsTriedAgain) {
  // A deferred start that lacks one of its components fails, with everything else half started.
  setenv("PROBE_DEFERS", "1", 1);
  test::WriteFile("Velmor.ini", "[ComponentManager]\r\nComponent.0=Probe\r\nComponent.1=Lost\r\n");
  const int descriptors = test::DescriptorCount();
  EXPECT_EQ(RuntimeStart(), ERR_FAILED);
  EXPECT_FALSE(IsRunning());
  EXPECT_EQ(test::DescriptorCount(), descriptors);
  unsetenv("PROBE_DEFERS");

  EXPECT_EQ(RuntimeStart(), ERR_OK);
  EXPECT_EQ(RuntimeStop(), ERR_OK);
  EXPECT_TRUE(IsRunning());
  EXPECT_EQ(RuntimeStop(), ERR_OK);
  EXPECT_FALSE(IsRunning());
}

TEST(Runtime, TheStopOutwaitsACyclicHookHoweverSlow) {
  static std::atomic<bool> inside;
  static std::atomic<bool> may_leave;
  inside = may_leave = false;
  ASSERT_EQ(RuntimeStart(), ERR_OK);
  AddRunning([](uint32_t hook, Word, Word) -> ResultCode {
    EXPECT_FALSE(inside) << "hook " << hook;
    if (hook != CH_CYCLIC) return ERR_OK;
    inside = true;
    EXPECT_TRUE(Eventually([] { return may_leave.load(); }));
    inside = false;
    return ERR_OK;
  });
  ASSERT_TRUE(Eventually([] { return inside.load(); }));
  std::jthread stopper(RuntimeStop);
  for (int i = 0; i < 10; ++i) {
    platform::SleepMs(5);
    platform::AdvanceTicks(1000);
  }
  EXPECT_TRUE(IsRunning());
  may_leave = true;
}

void StartAndStop(int thread_count, int times) {
  std::vector<std::jthread> users(thread_count);
  for (std::jthread& user : users) {
    user = std::jthread([times] {
      for (int i = 0; i < times; ++i) {
        const test::ScopedRuntime runtime;
        EXPECT_EQ(test::Lookup<int32_t()>("ProbeAnswer")(), 42);
      }
    });
  }
}

// For the C library's cache of threads, which is as large as the most that ever ran at once.
constexpr size_t kHeapSlack = 8192;

class ManyStarts : public testing::TestWithParam<int> {};

TEST_P(ManyStarts, LeaveNothingBehindWhileLookupsGoOn) {
  test::WriteFile("Velmor.ini", "[ComponentManager]\r\nComponent.0=Probe\r\n");
  // A sanitizer starts a thread of its own with the program's first.
  std::jthread observer([](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      EXPECT_THAT(CMGetAPI("ProbeAnswer", nullptr, 0), testing::AnyOf(ERR_OK, ERR_FAILED));
      char name[16];
      CMGetCmpName(ComponentId{0x2000}, name, sizeof name);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const int threads = test::ThreadCount();
  // The C library keeps a little for good from its first threads, modules and name lookups. And
  // the observer's start may still hold a descriptor for a moment.
  StartAndStop(GetParam(), 1);
  const size_t heap = test::HeapBytes();
  const int descriptors = test::DescriptorCount();

  StartAndStop(GetParam(), 200 / GetParam());
  EXPECT_FALSE(IsRunning());
  EXPECT_TRUE(Eventually([&] { return test::ThreadCount() <= threads; }));
  EXPECT_EQ(test::DescriptorCount(), descriptors);
  // The leak check misses what piles up within reach of a global.
  EXPECT_LE(test::HeapBytes(), heap + kHeapSlack);
}

INSTANTIATE_TEST_SUITE_P(OnThreads, ManyStarts, testing::Values(1, 8));

}  // namespace
}  // namespace obrinda
