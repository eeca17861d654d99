// The log through the runtime's start and stop, and as the settings describe it.
#include "components/cm/lifecycle.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "components/cm/cm.h"
#include "tests/components/cmplog/recorder.h"
#include "tests/harness/calendar.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Joined;
using test::Lines;
using test::MakeLogger;
using test::Recorder;
using test::Say;
using test::SayEach;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(LogLifecycle, TakesOverTheNewestEntriesFromBeforeTheStart) {
  const test::FixedCalendar calendar;
  for (int i = 0; i < 700; ++i) EXPECT_EQ(Say(nullptr, std::to_string(i)), ERR_OK);
  ResultCode result = ERR_OK;
  EXPECT_EQ(LogCreate(&logging::kDefaultOptions, &result), kInvalidHandle);
  EXPECT_EQ(result, ERR_NOT_INITIALISED);

  const test::ScopedRuntime runtime("[CmpLog]\nLogger.0.Name=PlcLog\nLogger.0.MaxEntries=2000\n");
  const auto entries = test::LoggedEntries();
  ASSERT_GT(entries.size(), 500);
  // The start has logged some lines of its own.
  const int oldest = std::stoi(entries[0].text);
  EXPECT_THAT(oldest, testing::AllOf(testing::Ge(200), testing::Lt(300)));
  for (int i = oldest; i < 700; ++i) {
    ASSERT_EQ(entries[i - oldest].text, std::to_string(i));
    ASSERT_EQ(entries[i - oldest].time_stamp, test::kFixedSeconds);
  }
}

TEST(LogLifecycle, AppliesTheSettingsToEveryLogger) {
  const test::ScopedRuntime runtime(R"([CmpLog]
UseIntDisable=1
Logger.0.Name=Main
Logger.0.Filter=0x0F
Logger.0.Type=0x822
Logger.0.MaxEntries=0
Logger.0.MaxFiles=7
Logger.1.Name=Second
Logger.1.Enable=0
Logger.1.MaxEntries=3
Logger.3.Name=AfterTheGap
)");
  EXPECT_EQ(LogOpen("Main", nullptr), LogGetFirstLogger(nullptr));
  EXPECT_EQ(LogOpen("PlcLog", nullptr), LogGetFirstLogger(nullptr));
  EXPECT_EQ(LogOpen("AfterTheGap", nullptr), kInvalidHandle);
  EXPECT_THAT(Joined(test::LoggedLines()),
              HasSubstr("<logoptions><bEnable>1</bEnable><type>safe</type>"
                        "<timestamp>milliseconds</timestamp><disableable>1</disableable>"
                        "<dump>on close</dump><Filter>0x0000000f<Filter>"
                        "<MaxEntries>500</MaxEntries><MaxFiles>7</MaxFiles>"
                        "<MaxFileSize>100000</MaxFileSize></logoptions>"));
  LogOptions* second = nullptr;
  ASSERT_EQ(LogGetOptions(LogOpen("Second", nullptr), &second), ERR_OK);
  EXPECT_THAT(*second, testing::FieldsAre(testing::StrEq("Second"), 0, 0x514, 15, 3, 100000, 3));
}

TEST(LogLifecycle, AttachesAnInstanceToTheLoggersThatListItsClass) {
  Recorder recorder;
  const test::ScopedRuntime runtime(R"([CmpLog]
Logger.0.Name=PlcLog
Logger.1.Name=Second
Logger.1.Backend.0.ClassId=899
Logger.1.Backend.1.ClassId=900
)");
  const Handle second = LogOpen("Second", nullptr);
  Say(second, "a");
  CMRegisterInstance(900, 0, &recorder);
  Say(nullptr, "elsewhere");
  Say(second, "b");
  CMUnregisterInstance(&recorder);
  Say(second, "c");
  EXPECT_EQ(Joined(recorder.lines), "ab");
  EXPECT_THAT(recorder.closed, ElementsAre(second));
  EXPECT_EQ(recorder.reference_count, 0);
}

TEST(LogLifecycle, DumpsFourEntriesInEachCycleAndTheRestAtTheStop) {
  Recorder cyclic;
  Recorder on_request;
  // Without the idle task, so that the test counts the cycles.
  ASSERT_EQ(CMInit2(nullptr, StaticComponentList, true), ERR_OK);
  Handle cyclic_logger = kInvalidHandle;
  for (const auto& [recorder, type] :
       {std::pair{&cyclic, kLogDumpCyclic}, {&on_request, kLogDumpOnRequest}}) {
    const Handle logger = MakeLogger(std::to_string(type).c_str(), type);
    recorder->AttachTo(logger);
    SayEach(logger, "abcdefghijklmn");
    if (type == kLogDumpCyclic) cyclic_logger = logger;
  }
  for (const char* dumped :
       {"abcd", "abcdefgh", "abcdefghijkl", "abcdefghijklmn", "abcdefghijklmn"}) {
    CMCallHook(CH_CYCLIC, 0, 0, false);
    EXPECT_EQ(Joined(cyclic.lines), dumped);
  }
  // An entry after a cycle that found nothing left.
  SayEach(cyclic_logger, "o");
  CMCallHook(CH_CYCLIC, 0, 0, false);
  EXPECT_EQ(Joined(cyclic.lines), "abcdefghijklmno");
  SayEach(cyclic_logger, "p");
  CMExit();
  EXPECT_EQ(Joined(cyclic.lines), "abcdefghijklmnop");
  EXPECT_EQ(Joined(on_request.lines), "");
  EXPECT_EQ(cyclic.closed.size(), 1);
  EXPECT_EQ(on_request.closed.size(), 1);
}

TEST(LogLifecycle, TakesEntriesWhileTheRuntimeStartsAndStops) {
  std::atomic<Handle> own = kInvalidHandle;
  const auto log = [&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      Say(nullptr, "default");
      Say(own, "own");
      LogDumpAll(kLogDumpCyclic);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  const std::jthread first(log);
  const std::jthread second(log);
  for (int round = 0; round < 10; ++round) {
    const test::ScopedRuntime runtime(
        "[CmpLog]\nLogger.0.Name=PlcLog\nLogger.0.Backend.0.ClassId=260\n"
        "Logger.1.Name=Own\nLogger.1.Backend.0.ClassId=260\n");
    own = LogOpen("Own", nullptr);
    EXPECT_EQ(Say(own, "round " + std::to_string(round)), ERR_OK);
  }
  // The busy threads may have filled a file or two since.
  std::string written;
  for (const auto& file : std::filesystem::directory_iterator(".")) {
    if (file.path().filename().string().starts_with("Own")) written += test::ReadFile(file.path());
  }
  EXPECT_THAT(written, HasSubstr("round 9"));
}

}  // namespace
}  // namespace obrinda
