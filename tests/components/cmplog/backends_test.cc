// The two built-in backends: the log files and the debug output.
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "components/cm/cm.h"
#include "components/sysout/sysout.h"
#include "platform/debug_output.h"
#include "tests/components/cmplog/recorder.h"
#include "tests/harness/calendar.h"
#include "tests/harness/permissions.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::CrLf;
using test::FileExists;
using test::ReadFile;
using test::Say;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr uint32_t kPlain = kLogDumpAlways | kLogPlainText;

// Makes a logger with a single backend. The options are a copy, so a test sets only name, type and
// file limits; the three values set here show up in the expected headers.
Handle LoggerWith(uint32_t backend_class, LogOptions options) {
  options.enable = 1;
  options.filter = 0xFF;
  options.max_entries = 9;
  const Handle logger = LogCreate(&options, nullptr);
  InstanceBase* instance = CMGetInstance(backend_class, 0, nullptr);
  void* backend = instance->FindInterface(instance, kInterfaceLogBackend, nullptr);
  EXPECT_EQ(LogRegisterInterface(logger, backend_class, static_cast<LogBackendInterface*>(backend)),
            ERR_OK);
  return logger;
}

// Frames the lines with two rules, each a semicolon and 64 asterisks.
std::string Header(const std::string& lines) {
  const std::string rule = ";" + std::string(64, '*') + "\n";
  return CrLf(rule + lines + rule);
}

// Each test compares whole files or their ends, which works only because the clock stands still.
class LogFile : public testing::Test {
 protected:
  static Handle Open(const LogOptions& options) { return LoggerWith(kClassSysFile, options); }

  // Every such line takes a file of at most 400 bytes beyond its size.
  static std::string Long(char c) { return std::string(250, c); }
  static std::string Ending(char c) { return Long(c) + "\r\n"; }

  // Declared before the runtime, so the clock is fixed from its start until after its stop.
  const test::FixedCalendar calendar_;
  const test::ScopedRuntime runtime_;
};

TEST_F(LogFile, BeginsEveryOpeningWithAHeader) {
  // The second round finds the file of the first and must append a header and an entry of its own.
  for (int round = 0; round < 2; ++round) {
    const Handle logger = Open({.name = "L", .type = 0x514, .max_file_size = 9000, .max_files = 3});
    // The error is printed with its sign, the info without: -1 becomes 4294967295. The time stamp
    // 1279283445 is 16 July 2010, 12:30:45 UTC.
    LogAdd(logger, ComponentId::kSysFile, kLogError, -5, -1, "abc");
    LogDelete(logger);
  }
  const std::string once =
      Header(
          ";<loggername>L</loggername>\n;<logoptions>\n;\t<enable>1</enable>\n"
          ";\t<type>normal</type>\n;\t<timestamp>rtc</timestamp>\n"
          ";\t<deactivatable>0</deactivatable>\n;\t<dump>always</dump>\n"
          ";\t<filter>0x000000ff<filter>\n;\t<maxentries>9</maxentries>\n"
          ";\t<maxfiles>3</maxfiles>\n;\t<maxfilesize>9000</maxfilesize>\n;</logoptions>\n"
          ";<entries>\n;Timestamp, CmpId, ClassId, ErrorId, InfoId, InfoText\n;</entries>\n") +
      "1279283445, 0x00000104, 4, -5, 4294967295, abc\r\n";
  EXPECT_EQ(ReadFile("L.log"), once + once);
}

TEST_F(LogFile, WritesPlainLinesAndHighResolutionTimes) {
  const Handle plain = Open({.name = "Plain", .type = kPlain});
  // The last value, 6, is 4 and 2 together. Only a single class gets a mark, so this line has
  // none.
  for (const uint32_t log_class : {4, 8, 2, 6}) Say(plain, "x", log_class);
  EXPECT_EQ(ReadFile("Plain.log"),
            Header(";<loggername>Plain</loggername>\n;<logoptions>\n;\t<maxfiles>0</maxfiles>\n"
                   ";\t<maxfilesize>0</maxfilesize>\n;</logoptions>\n") +
                CrLf("(00000000) **** ERROR: x\n(00000000) #### Exception: x\n"
                     "(00000000) !!!! Warning: x\n(00000000) x\n"));

  Say(Open({.name = "Dated", .type = kPlain | kLogStampRtcHighRes}), "x");
  EXPECT_THAT(ReadFile("Dated.log"), EndsWith("\n(16.07.2010, 12:30:45.678) x\r\n"));
  // The stamp counts units of 100 nanoseconds since 1601, padded with zeros to 20 digits.
  Say(Open({.name = "Wide", .type = kLogDumpAlways | kLogStampRtcHighRes}), "x");
  EXPECT_THAT(ReadFile("Wide.log"), EndsWith("\n00129237570456780000, 0x00000013, 1, 0, 0, x\r\n"));
}

TEST_F(LogFile, RotatesOverAllItsNames) {
  const Handle logger =
      Open({.name = "t.txt", .type = kPlain, .max_file_size = 400, .max_files = 3});
  // Each line has a file to itself. The lines a, b and c go to t_0, t_1 and t_2, then d, e and f
  // replace them in the same order, while g is still in t.txt.
  for (const char c : std::string_view("abcdefg")) Say(logger, Long(c));
  for (const auto& [name, c] :
       {std::pair{"t_0.txt", 'd'}, {"t_1.txt", 'e'}, {"t_2.txt", 'f'}, {"t.txt", 'g'}}) {
    EXPECT_THAT(ReadFile(name), testing::AllOf(StartsWith(";***"), EndsWith(Ending(c)))) << name;
  }
  // Three files means the numbers 0 to 2, besides the one being written.
  EXPECT_FALSE(FileExists("t_3.txt"));
}

TEST_F(LogFile, RotatesAtTheOpenOnlyAboveItsSize) {
  const std::string full(400, 'x');
  test::WriteFile("Full.log", full);
  test::WriteFile("Over.log", full + "x");
  // Exactly 400 bytes are not above the limit, so this file goes on with a new header. One byte
  // more and the old file is moved away first.
  Open({.name = "Full", .type = kPlain, .max_file_size = 400});
  Open({.name = "Over", .type = kPlain, .max_file_size = 400});
  EXPECT_THAT(ReadFile("Full.log"), StartsWith(full + ";***"));
  // With max_files left at 0 the old file gets the date and time in its name instead of a number.
  EXPECT_EQ(ReadFile("Over_2010-07-16_12.30.45.log"), full + "x");
  EXPECT_THAT(ReadFile("Over.log"), StartsWith(";***"));
}

TEST_F(LogFile, IsKeptAndAppendedToWhileItCannotBeRenamed) {
  // A directory occupies the only name for the old file, so the rename must fail.
  std::filesystem::create_directory("L_0.log");
  const Handle logger = Open({.name = "L", .type = kPlain, .max_file_size = 400, .max_files = 1});
  Say(logger, Long('a'));
  Say(logger, Long('b'));
  const std::string kept = ReadFile("L.log");
  // The second line went beyond the limit, yet follows the first without a new header, as the file
  // was never changed.
  EXPECT_THAT(kept, EndsWith(Ending('a') + "(00000000) " + Ending('b')));

  std::filesystem::remove("L_0.log");
  // With the name free again, the next line makes up for the rotation and moves both earlier lines
  // away together.
  Say(logger, Long('c'));
  EXPECT_EQ(ReadFile("L_0.log"), kept);
  EXPECT_THAT(ReadFile("L.log"), EndsWith("*\r\n(00000000) " + Ending('c')));
}

TEST_F(LogFile, ThatCannotBeOpenedCostsOnlyItsLines) {
  test::WriteFile("L.log", "old");
  std::filesystem::permissions("L.log", std::filesystem::perms::owner_read);
  // The superuser may write to a read-only file, so the test has to give up that right before the
  // open.
  const test::WithoutPrivilege unprivileged;
  const Handle logger = Open({.name = "L", .type = kPlain, .max_file_size = 1});
  // The logger accepts the entry although its backend has no file to put it in.
  EXPECT_EQ(Say(logger, "x"), ERR_OK);
  EXPECT_EQ(LogDelete(logger), ERR_OK);
  EXPECT_EQ(ReadFile("L.log"), "old");
}

TEST(ConfiguredLogFile, LiesWhereTheSettingsSayAndIsCompleteAfterTheStop) {
  const int descriptors = test::DescriptorCount();
  {
    // 260 is 0x104, the number of the file backend. The inner block ends the runtime, which has to
    // come before the files are read: the shutdown line and the entry of Late are complete only
    // then.
    const test::ScopedRuntime runtime(R"([SysFile]
FilePath=logs, .log
[CmpLog]
Logger.0.Name=PlcLog
Logger.0.Backend.0.ClassId=260
Logger.1.Name=Late
Logger.1.Type=0x800
Logger.1.Backend.0.ClassId=260
)");
    Say(LogOpen("Late", nullptr), "on close");
  }
  EXPECT_THAT(ReadFile("logs/PlcLog.log"), HasSubstr("Tarnix SP ready"));
  EXPECT_THAT(ReadFile("logs/PlcLog.log"), HasSubstr("CH_EXIT2 done"));
  EXPECT_THAT(ReadFile("logs/Late.log"), EndsWith("0, 0, on close\r\n"));
  // Every log file that the runtime opened is closed again.
  EXPECT_EQ(test::DescriptorCount(), descriptors);
}

// Sends the debug output to a file for the length of a test.
class DebugOutput : public testing::Test {
 protected:
  DebugOutput() {
    setenv("OBRINDA_DEBUG_OUTPUT", "debug.txt", 1);
    // The variable takes effect only when the output is selected again, so it is set first.
    platform::SelectDebugOutput();
  }
  ~DebugOutput() override {
    // Undone in the same order; otherwise later tests in this process would go on printing to the
    // file.
    unsetenv("OBRINDA_DEBUG_OUTPUT");
    platform::SelectDebugOutput();
  }

  // Returns what was printed since the last call. The file is removed, so each check sees only its
  // own output.
  static std::string Take() {
    std::string printed = ReadFile("debug.txt");
    std::filesystem::remove("debug.txt");
    return printed;
  }

  // A bias of -60 minutes puts local time an hour ahead, so 12:30:45 is printed as 13:30:45.
  const test::FixedCalendar calendar_{{.bias = -60}};
};

// SysOutDebugArg takes a va_list, which only a variadic function can supply. The attribute has the
// compiler check the arguments.
[[gnu::format(printf, 1, 2)]] void PrintWithTime(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SysOutDebugArg(format, args);
  va_end(args);
}

TEST_F(DebugOutput, CutsAndWidensTextsAndShowsTheLocalTime) {
  const std::string long_text(600, 'x');
  SysOutPrintf("%s", long_text.c_str());
  // 511 characters are the most that one call prints.
  EXPECT_EQ(Take(), long_text.substr(0, 511));
  SysOutDebug("%s", "\x80\xFF");
  // Each byte is taken as the character of the same number and written as UTF-8, two bytes for
  // each of these.
  EXPECT_EQ(Take(), "\u0080\u00FF");
  PrintWithTime("%s", long_text.c_str());
  // The time counts towards the limit: its 15 characters leave room for 496 of the text.
  EXPECT_EQ(Take(), ("(13:30:45.678) " + long_text).substr(0, 511));
}

TEST_F(DebugOutput, ShowsTheDefaultLoggerFromTheStartToTheStop) {
  { const test::ScopedRuntime runtime; }
  // Read after the stop, so that the shutdown message is in it as well.
  const std::string printed = Take();
  EXPECT_THAT(printed, HasSubstr("pszInfo= Tarnix SP V3\n"));
  EXPECT_THAT(printed, HasSubstr("pszInfo= Tarnix SP shutdown done\n"));
}

TEST_F(DebugOutput, MarksEntriesByTheirClass) {
  // A first logger that lists another backend does not print.
  const test::ScopedRuntime runtime(
      "[CmpLog]\nLogger.0.Name=PlcLog\nLogger.0.Backend.0.ClassId=900\n");
  const Handle logger = LoggerWith(kClassSysOut, {.name = "L", .type = kLogDumpAlways});
  // Class 32 prints the bare text, without the fields. As in the log file, the combined class 6
  // gets no mark.
  for (const uint32_t log_class : {4, 8, 2, 6, 32}) Say(logger, "abc", log_class);
  LogAdd(LoggerWith(kClassSysOut, {.name = "Wide", .type = kLogDumpAlways | kLogStampRtcHighRes}),
         ComponentId{9999}, kLogInfo, -5, 7, "abc");
  EXPECT_EQ(Take(),
            "00000000: Cmp=CmpLog, Class=4, Error=0, Info=0, pszInfo=**** abc\n"
            "00000000: Cmp=CmpLog, Class=8, Error=0, Info=0, pszInfo=#### abc\n"
            "00000000: Cmp=CmpLog, Class=2, Error=0, Info=0, pszInfo=!!!! abc\n"
            "00000000: Cmp=CmpLog, Class=6, Error=0, Info=0, pszInfo= abc\n"
            "abc\n"
            "00129237570456780000: Cmp=???, Class=1, Error=-5, Info=7, pszInfo= abc\n");
}

}  // namespace
}  // namespace obrinda
