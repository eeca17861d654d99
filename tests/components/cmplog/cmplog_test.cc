/*
 * Tests the log component through its C-style API, with Recorder objects as backends that keep
 * what is written to them. An entry passes the enable switch and the filter, gets its stamp, goes
 * into the ring of its logger and from there to each backend, at once or at a later dump,
 * depending on the type. The tests follow that path: names and handles, filters, stamps, the ring
 * and its indexes, backends that refuse, are shared or log themselves, then threads, events and
 * the wrappers that programs call. Recorders are attached after the runtime has started and have
 * to outlive it.
 */
#include "components/cmplog/cmplog.h"

#include <atomic>
#include <thread>

#include "components/cm/cm.h"
#include "components/cmpeventmgr/cmpeventmgr.h"
#include "components/systime/systime.h"
#include "tests/components/cmplog/recorder.h"
#include "tests/components/systask/foreign_task.h"
#include "tests/harness/calendar.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Joined;
using test::Lines;
using test::LoggedEntries;
using test::LoggedLines;
using test::MakeLogger;
using test::Recorder;
using test::Say;
using test::SayEach;

// The recorders stand before the runtime and so are destroyed after it, because its stop may still
// write to them or close them.
class Log : public testing::Test {
 protected:
  const test::FixedCalendar calendar_;
  Recorder recorder_;
  std::array<Recorder, 3> others_;
  const test::ScopedRuntime runtime_;
  ResultCode result_ = ERR_OK;
};

TEST_F(Log, FindsLoggersByNameAndInTheOrderOfTheirCreation) {
  // The runtime has already made a logger of its own, so the first is never one from the test.
  const Handle first = LogGetFirstLogger(nullptr);
  const Handle second = MakeLogger("Second", 0);
  // Making a logger under a name in use gives the existing one.
  EXPECT_EQ(MakeLogger("Second", kLogDumpAlways), second);
  EXPECT_EQ(LogOpen("Second", nullptr), second);
  EXPECT_EQ(LogOpen("", nullptr), first);
  EXPECT_EQ(LogGetNextLogger(first, nullptr), second);
  EXPECT_EQ(LogGetNextLogger(second, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_NO_OBJECT);
  char name[4];
  // The buffer of four takes three letters and the terminator. The cut name is delivered along
  // with the error.
  EXPECT_EQ(LogGetName(second, name, sizeof name), ERR_BUFFER_SIZE);
  EXPECT_STREQ(name, "Sec");

  EXPECT_EQ(LogDelete(nullptr), ERR_PARAMETER);
  EXPECT_EQ(LogDelete(second), ERR_OK);
  EXPECT_EQ(LogOpen("Second", &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_FAILED);
  // The handle of a deleted logger has to be refused just like the invalid one.
  for (const Handle gone : {second, kInvalidHandle}) {
    EXPECT_EQ(Say(gone, "x"), ERR_PARAMETER);
    EXPECT_EQ(LogDumpEntries(gone), ERR_PARAMETER);
    EXPECT_EQ(LogDelete(gone), ERR_PARAMETER);
    EXPECT_EQ(recorder_.AttachTo(gone), ERR_PARAMETER);
  }
}

TEST_F(Log, TakesOnlyWhatItIsEnabledAndFilteredFor) {
  const Handle logger = MakeLogger("L", 0);
  EXPECT_EQ(LogSetFilter(logger, kLogError), ERR_OK);
  EXPECT_EQ(LogGetFilter(logger), kLogError);
  // The two refusals differ: a filtered entry is a parameter error, a disabled logger a failure.
  EXPECT_EQ(Say(logger, "filtered"), ERR_PARAMETER);
  EXPECT_FALSE(LogTakes(logger, kLogInfo));
  EXPECT_EQ(LogDisable(logger), ERR_OK);
  EXPECT_EQ(Say(logger, "disabled", kLogError), ERR_FAILED);
  EXPECT_EQ(LogEnable(logger), ERR_OK);
  // One class in common with the filter is enough. The text is cut to 255 characters.
  EXPECT_EQ(Say(logger, std::string(300, 'x'), kLogError | kLogInfo), ERR_OK);
  EXPECT_EQ(LoggedLines(logger), Lines{std::string(255, 'x')});
  EXPECT_EQ(LogDisable(nullptr), ERR_FAILED);
}

TEST_F(Log, StampsEntriesByTheTypeOfTheLogger) {
  const auto stamp = [](uint32_t type) {
    // The type serves as the name, because a repeated name would return an earlier logger whose
    // first entry has another stamp.
    const Handle logger = MakeLogger(std::to_string(type).c_str(), type);
    Say(logger, "x");
    return LoggedEntries(logger).at(0).time_stamp;
  };
  EXPECT_EQ(stamp(0), 0);
  EXPECT_EQ(stamp(kLogStampRtc), test::kFixedSeconds);
  // If several stamps are asked for, high resolution comes before milliseconds, and milliseconds
  // before the plain clock.
  EXPECT_EQ(stamp(kLogStampRtc | kLogStampMs | kLogStampRtcHighRes), test::kFixedHighRes);
  const uint32_t before = SysTimeGetMs();
  const auto ms = static_cast<uint32_t>(stamp(kLogStampRtc | kLogStampMs | kLogStampUs));
  // The unsigned difference stays right if the counter wraps between the two readings. MsSince is
  // read last and so is the upper bound.
  EXPECT_LE(ms - before, MsSince(before));

  // The ring has room for one entry, so the second replaces the first, and the time between them
  // still has to be known.
  const Handle logger = MakeLogger("Relative", kLogStampRtc, 1);
  Say(logger, "x");
  platform::ReplaceCalendarClock({test::kFixedSeconds + 7});
  Say(logger, std::string(300, 'y'), kLogRelativeTime);
  // The tag takes 20 characters and counts towards the 255, leaving 235 for the text.
  EXPECT_EQ(LoggedLines(logger), Lines{"<TimeRel>7</TimeRel>" + std::string(235, 'y')});
}

TEST_F(Log, DumpsAFullOrOverrunRingFromItsOldestEntry) {
  const Handle logger = MakeLogger("L", 0, 4);
  recorder_.AttachTo(logger);
  // Four entries fill the ring exactly, which must not be taken for empty. An empty round dumps
  // nothing again. Of the nine in the last round only the newest four are left, oldest first.
  for (const auto& [said, dumped] :
       {std::pair{"abcd", "abcd"}, {"efgh", "efgh"}, {"", ""}, {"i", "i"}, {"jklmnopqr", "opqr"}}) {
    SayEach(logger, said);
    LogDumpEntries(logger);
    EXPECT_EQ(Joined(std::exchange(recorder_.lines, {})), dumped);
  }
}

TEST_F(Log, SurvivesEverySizeOfTheRing) {
  // A negative size is replaced by 500.
  const Handle logger = MakeLogger("L", 0, -5);
  recorder_.AttachTo(logger);
  LogOptions* options = nullptr;
  // The pointer leads to the options the logger really uses, so the loop below resizes the ring by
  // writing to it.
  ASSERT_EQ(LogGetOptions(logger, &options), ERR_OK);
  EXPECT_EQ(options->max_entries, 500);
  SayEach(logger, "abcde");
  // Size 3 keeps the newest three, "def". Size 0 is ignored, and g pushes out d. Size 5 keeps
  // "efg" and adds h, i and j, which pushes out e.
  for (const auto& [size, said, kept] :
       {std::tuple{3, "f", "def"}, {0, "g", "efg"}, {5, "hij", "fghij"}}) {
    options->max_entries = size;
    SayEach(logger, said);
    EXPECT_EQ(Joined(LoggedLines(logger)), kept);
  }
  // None of this was dumped before, so the recorder gets exactly what the ring still holds.
  LogDumpEntries(logger);
  EXPECT_EQ(Joined(recorder_.lines), "fghij");
}

TEST_F(Log, ReadsEntriesBackByTheirIndex) {
  const Handle logger = MakeLogger("L", 0, 4);
  LogEntry entry{};
  // The text that was copied, the answer and the result.
  const auto seen = [&](int32_t answer) {
    return Format("%s %d %d", std::exchange(entry, {}).text, answer, result_);
  };
  EXPECT_EQ(seen(LogGetFirstEntry(logger, &entry, &result_)), " -1 21");
  SayEach(logger, "abcdef");  // The slots hold e, f, c, d.
  // The oldest entry is in slot 2, and the answer is the slot that follows it.
  EXPECT_EQ(seen(LogGetFirstEntry(logger, &entry, &result_)), "c 3 0");
  EXPECT_EQ(seen(LogGetEntryByQueueIndex(logger, 3, &entry, &result_)), "d 0 0");
  // The text of f is copied, but it is the newest, so there is no next slot to answer.
  EXPECT_EQ(seen(LogGetEntryByQueueIndex(logger, 1, &entry, &result_)), "f -1 21");
  // Slot 4 is outside the ring, which is another result than having no further entry.
  EXPECT_EQ(seen(LogGetEntryByQueueIndex(logger, 4, &entry, &result_)), " -1 2");
  // Unlike the calls above, this one moves on first: from slot 3 to slot 0, which it copies and
  // answers.
  EXPECT_EQ(seen(LogGetNextEntry(logger, 3, &entry, &result_)), "e 0 0");
  EXPECT_EQ(seen(LogGetNextEntry(logger, 1, &entry, &result_)), " -1 21");
  // This index counts from the oldest entry, so 1 is d, found in slot 3.
  EXPECT_EQ(seen(LogGetEntryByIndex(logger, 1, &entry, &result_)), "d 3 0");
  EXPECT_EQ(seen(LogGetEntryByIndex(logger, 4, &entry, &result_)), " -1 21");
  EXPECT_EQ(LogGetEntry(logger, 4, &entry), ERR_PARAMETER);
  EXPECT_EQ(LogGetEntry(logger, -1, &entry), ERR_PARAMETER);
  // LogGetEntry goes by the slot again: 0 holds e, although c is older.
  EXPECT_EQ(LogGetEntry(logger, 0, &entry), ERR_OK);
  EXPECT_STREQ(entry.text, "e");
}

TEST_F(Log, DumpsOnCloseWhenDeleted) {
  const Handle logger = MakeLogger("L", kLogDumpOnClose);
  recorder_.AttachTo(logger);
  LogAdd(logger, ComponentId::kNone, kLogInfo, ERR_OK, 0, "never written");
  SayEach(logger, "abcdef");
  // A dump of the cyclic loggers must pass over one that waits for its close.
  LogDumpAll(kLogDumpCyclic);
  EXPECT_EQ(Joined(recorder_.lines), "");
  EXPECT_EQ(LogDelete(logger), ERR_OK);
  EXPECT_EQ(Joined(recorder_.lines), "abcdef");
}

TEST_F(Log, OffersAnEntryAgainToTheBackendThatRefusedIt) {
  const Handle logger = MakeLogger("L", kLogDumpAlways);
  recorder_.AttachTo(logger);
  others_[0].AttachTo(logger, 1);
  Say(logger, "a");
  // Swaps in a function that refuses every write and keeps the accepting one for later.
  const auto accept = std::exchange(recorder_.on_write, [] { return ERR_FAILED; });
  SayEach(logger, "bc");
  EXPECT_EQ(Joined(recorder_.lines), "a");
  // The other backend has its own place in the ring and is not held up by the one that refuses.
  EXPECT_EQ(Joined(others_[0].lines), "abc");
  recorder_.on_write = accept;
  // The new entry is the occasion to offer b and c again, ahead of d, so the order is kept.
  Say(logger, "d");
  EXPECT_EQ(Joined(recorder_.lines), "abcd");
}

TEST_F(Log, HoldsThreeDifferentBackends) {
  const Handle logger = MakeLogger("L", 0);
  EXPECT_EQ(others_[0].AttachTo(logger, 1), ERR_OK);
  // Neither the same backend under a second number nor a second backend under the same number is
  // accepted.
  EXPECT_EQ(others_[0].AttachTo(logger, 2), ERR_DUPLICATE);
  EXPECT_EQ(others_[1].AttachTo(logger, 1), ERR_DUPLICATE);
  EXPECT_EQ(others_[1].AttachTo(logger, 2), ERR_OK);
  EXPECT_EQ(others_[2].AttachTo(logger, 3), ERR_OK);
  // All three places are taken, so a fourth backend fails until one is unregistered below.
  EXPECT_EQ(recorder_.AttachTo(logger), ERR_FAILED);
  EXPECT_EQ(LogUnregisterInterface(logger, &recorder_.backend), ERR_FAILED);
  EXPECT_EQ(LogUnregisterInterface(logger, &others_[1].backend), ERR_OK);
  // The logger has given back its reference to the backend.
  EXPECT_EQ(others_[1].reference_count, 0);
  EXPECT_EQ(recorder_.AttachTo(logger), ERR_OK);
}

TEST_F(Log, KeepsTheHandlesOfASharedBackendApart) {
  const Handle first = MakeLogger("First", kLogDumpAlways);
  const Handle second = MakeLogger("Second", kLogDumpAlways);
  recorder_.AttachTo(first);
  recorder_.AttachTo(second);
  Say(first, "a");
  Say(second, "b");
  LogDelete(first);
  Say(second, "c");
  EXPECT_EQ(Joined(recorder_.lines), "abc");
  // The backend is told which of its two logs to close, and the second goes on writing.
  EXPECT_EQ(recorder_.closed, std::vector{first});
}

TEST_F(Log, LetsABackendLogWhileItWrites) {
  const Handle logger = MakeLogger("L", kLogDumpAlways);
  recorder_.AttachTo(logger);
  // Logs to the same logger from inside its own write. This must neither block on a lock already
  // held nor go on without end.
  recorder_.on_write = [logger] { return Say(logger, "+"); };
  SayEach(logger, "ab");
  EXPECT_EQ(Joined(recorder_.lines), "a+b");
}

TEST_F(Log, LosesNoEntryOfThreadsThatOutrunTheRing) {
  // Eight hundred entries pass through two slots, so one must be written out before it is
  // overwritten.
  const Handle logger = MakeLogger("L", kLogDumpAlways, 2);
  recorder_.AttachTo(logger);
  {
    std::array<std::jthread, 4> threads;
    // Each thread logs its own letter. Their order is open, so only the numbers are compared,
    // after the block has joined the threads.
    for (char c = 'a'; auto& thread : threads) {
      thread = std::jthread(SayEach, logger, std::string(200, c++));
    }
  }
  for (const char* text : {"a", "b", "c", "d"}) {
    EXPECT_EQ(std::ranges::count(recorder_.lines, text), 200);
  }
}

TEST_F(Log, IsNotHeldUpByATaskThatWasSuspendedInADump) {
  const Handle logger = MakeLogger("L", kLogDumpAlways);
  platform::Event writing;
  platform::Event suspended;
  recorder_.AttachTo(logger);
  // Only the first write waits, since the recorder has no lines yet. That holds the task in the
  // middle of its dump until it has been suspended.
  recorder_.on_write = [&] {
    writing.Set();
    if (recorder_.lines.empty()) suspended.Wait();
    return ERR_OK;
  };
  std::atomic<bool> logged = false;
  std::jthread other;
  const test::ForeignTask task([logger](TaskInfo&) { Say(logger, "a"); });
  task.Start();
  writing.Wait();
  EXPECT_EQ(SysTaskSuspend(task.handle()), ERR_OK);
  // Set while the task is suspended, so that it does not wait here once it is resumed.
  suspended.Set();
  other = std::jthread([&] { logged = Say(logger, "b") == ERR_OK; });
  // The second thread has to finish its entry while the task is still suspended, whatever the task
  // holds.
  EXPECT_TRUE(test::Eventually([&] { return logged.load(); }));
  // Without this the task could not finish the dump it began.
  SysTaskResume(task.handle());
  other.join();
}

TEST_F(Log, TellsListenersOfEachStoredEntry) {
  const Handle logger = MakeLogger("L", 0);
  Lines heard;
  const EventFunction listen = [](EventParameter* posted) {
    const auto& event = *static_cast<LogAddEvent*>(posted->parameter);
    va_list args;
    // Works on a copy, as reading the list itself would use it up for whoever reads it next.
    va_copy(args, *event.args);
    reinterpret_cast<Lines*>(posted->user)
        ->push_back(Format("%d %d %zu %zu %zu %zu ", posted->parameter_id, posted->version,
                           event.component, event.log_class, event.error_id, event.info_id) +
                    event.format + " " + va_arg(args, const char*));
    va_end(args);
  };
  const Handle event = EventOpen(0x10001, ComponentId::kCmpLog, nullptr);
  ASSERT_EQ(EventRegisterCallbackFunction2(event, listen, 0, reinterpret_cast<Word>(&heard)), 0);
  LogAdd(logger, ComponentId::kSysFile, kLogError, 5, 6, "<%s>", "text");
  // Class 0 passes no filter. Nothing is stored, and so nothing is reported.
  Say(logger, "filtered", 0);
  // Has to happen before heard goes, because the event holds its address.
  EventUnregisterCallbackFunction(event, listen);
  EXPECT_EQ(heard, Lines{"1 2 260 4 5 6 <%s> text"});
}

TEST_F(Log, NeverTakesAProgramsTextAsAFormat) {
  const Handle logger = MakeLogger("L", 0);
  // Taken as a format, %n would write through an argument that does not exist. The text must
  // arrive unchanged.
  EXPECT_EQ(test::CallWrapper("logadd2", logger, 77, kLogInfo, 0, 0, "%s%n"), ERR_OK);
  // The wrapper reads this record by position, so the order and sizes of the members are fixed.
  struct {
    Handle logger;
    char unread[84];
    Word log_class, error_id, info_id;
    char text[256];
    // Starts at 99, so that ERR_OK can only come from the wrapper.
    Word result;
  } record{.logger = logger, .log_class = kLogError, .error_id = 5, .info_id = 6, .result = 99};
  // Fills all 256 characters and leaves no terminator. The wrapper has to stop by itself, after
  // 255.
  std::ranges::fill(record.text, '%');
  test::Lookup<Word(void*)>("logadd")(&record);
  EXPECT_EQ(record.result, ERR_OK);
  EXPECT_EQ(LoggedLines(logger), (Lines{"%s%n", std::string(255, '%')}));
  const LogEntry entry = LoggedEntries(logger).at(1);
  EXPECT_EQ(std::tuple(entry.component, entry.log_class, entry.error_id, entry.info_id),
            std::tuple(ComponentId{4096}, 4U, 5, 6));
}

TEST_F(Log, OffersItsManagerAsAnInstance) {
  InstanceBase* instance = CMCreateInstance(kClassLogManager, nullptr);
  ASSERT_NE(instance, nullptr);
  // The manager is no backend and answers null when asked for that interface.
  EXPECT_EQ(instance->FindInterface(instance, kInterfaceLogBackend, nullptr), nullptr);
  const auto* slots = static_cast<ApiFunction*>(instance->FindInterface(instance, 10, nullptr));
  // Callers reach these functions by their position in the table, so a function may not move to
  // another slot.
  EXPECT_EQ(slots[10], reinterpret_cast<ApiFunction>(LogAdd));
  EXPECT_EQ(slots[15], reinterpret_cast<ApiFunction>(LogUnregisterInterface));
}

}  // namespace
}  // namespace obrinda
