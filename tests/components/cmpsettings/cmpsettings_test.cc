#include "components/cmpsettings/cmpsettings.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/sync.h"
#include "tests/harness/permissions.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

namespace fs = std::filesystem;
using test::CrLf;
using test::ReadFile;
using test::ScopedRuntime;
using test::WriteFile;

constexpr char kMain[] = "Velmor.ini";
constexpr char kOneKey[] = "[S]\r\nK=1\r\n";
// Cut to 32 bits it would pass for the size of an empty file.
constexpr uintmax_t kHuge = uintmax_t{1} << 32;

TEST(Settings, ThereIsNoDatabaseOutsideTheRuntime) {
  int32_t value = 5;
  EXPECT_EQ(SettgGetIntValue("S", "K", &value, 7, 0), ERR_NOT_INITIALISED);
  {
    ScopedRuntime runtime("[S]\nK=1\n[CmpSettings]\nSplitDatabases=1\n");
    EXPECT_EQ(FindIntSetting("S", "K"), 1);
    EXPECT_EQ(SettgIsOptionSplitDatabases(), 1);
  }
  EXPECT_EQ(SettgGetIntValue("S", "K", &value, 7, 0), ERR_NOT_INITIALISED);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_NOT_INITIALISED);
  EXPECT_EQ(SettgIsOptionSplitDatabases(), 0);
}

TEST(Settings, WithoutAnyFileReadsGiveTheFallbackAndWritesFail) {
  ScopedRuntime runtime;
  int32_t value = 0;
  EXPECT_EQ(SettgGetIntValue("S", "K", &value, 7, 0), ERR_FAILED);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_FAILED);
  EXPECT_EQ(SettgRemoveKey("S", "K"), ERR_NO_OBJECT);
  EXPECT_FALSE(fs::exists(kMain));
}

TEST(Settings, AnEmptyOrHugeMainFileCountsAsNoneAndIsLeftAlone) {
  for (const uintmax_t size : {uintmax_t{0}, kHuge}) {
    WriteFile(kMain, kOneKey);
    fs::resize_file(kMain, size);
    ScopedRuntime runtime;
    EXPECT_EQ(IntSetting("S", "K", 7), 7);
    EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_FAILED);
    EXPECT_EQ(fs::file_size(kMain), size);
  }
}

TEST(Settings, ReadsTextIntoABufferOfAnySize) {
  ScopedRuntime runtime("[S]\nK=hello\n");
  const struct {
    const char *key, *fallback;
    int32_t size;
    ResultCode result;
    const char* text;
    int32_t length;
  } kCases[] = {
      {"K", "abc", 10, ERR_OK, "hello", 5},   {"K", "abc", 5, ERR_OK, "hell", 4},
      {"K", "abc", 0, ERR_OK, "?", 0},        {"K", "abc", -1, ERR_OK, "?", 0},
      {"X", "abc", 10, ERR_FAILED, "abc", 4}, {"X", "abc", 3, ERR_FAILED, "ab", 3},
      {"X", nullptr, 10, ERR_FAILED, "?", 0}, {nullptr, "abc", 10, ERR_PARAMETER, "?", 10},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(&expected - kCases);
    char buffer[10] = "?";
    int32_t length = expected.size;
    EXPECT_EQ(SettgGetStringValue("S", expected.key, buffer, &length, expected.fallback, 0),
              expected.result);
    EXPECT_STREQ(buffer, expected.text);
    EXPECT_EQ(length, expected.length);
  }
  int32_t length = 0;
  EXPECT_EQ(SettgGetStringValue("S", "K", nullptr, &length, nullptr, 0), ERR_OK);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(FindTextSetting("S", "K", 2), "he");
}

TEST(Settings, ReadsWideTextIntoABufferOfAnySize) {
  ScopedRuntime runtime("[S]\nK=A\\00B\\00\\00\n");
  const struct {
    const char* key;
    const char16_t* fallback;
    int32_t size;
    ResultCode result;
    std::u16string text;
    int32_t length;
  } kCases[] = {
      {"K", u"xyz", 9, ERR_OK, u"AB", 3},       {"K", u"xyz", 3, ERR_OK, u"AB", 3},
      {"K", u"xyz", 2, ERR_EXHAUSTED, u"A", 2}, {"K", u"xyz", 0, ERR_EXHAUSTED, u"?", 0},
      {"X", u"xyz", 3, ERR_FAILED, u"xy", 4},   {"X", nullptr, 9, ERR_FAILED, u"?", 0},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(&expected - kCases);
    char16_t buffer[9] = u"?";
    int32_t length = expected.size;
    EXPECT_EQ(SettgGetWStringValue("S", expected.key, buffer, &length, expected.fallback, 0),
              expected.result);
    EXPECT_EQ(buffer, expected.text);
    EXPECT_EQ(length, expected.length);
  }
  int32_t length = 0;
  EXPECT_EQ(SettgGetWStringValue("S", "K", nullptr, &length, nullptr, 0), ERR_OK);
  EXPECT_EQ(length, 6);
}

TEST(Settings, ALongWideTextReadsBackWhole) {
  ScopedRuntime runtime("[S]\n");
  const std::u16string text(300, u'\u20AC');
  ASSERT_EQ(SettgSetWStringValue("S", "K", text.c_str(), 1000), ERR_OK);
  char16_t buffer[301];
  int32_t length = 301;
  EXPECT_EQ(SettgGetWStringValue("S", "K", buffer, &length, nullptr, 0), ERR_OK);
  EXPECT_EQ(buffer, text);
}

TEST(Settings, EveryChangeReachesTheFileAtOnce) {
  ScopedRuntime runtime("[S]\nOld=1\n");
  EXPECT_EQ(SettgSetIntValue("S", "Hex", 255, 16), ERR_OK);
  EXPECT_EQ(SettgSetIntValue("S", "Bin", 5, 2), ERR_OK);
  EXPECT_EQ(SettgSetIntValue("S", "Dec", -9, 8), ERR_OK);
  EXPECT_EQ(test::CallWrapper("settgsetstringvalue", "T", "Text", "abcdef", 3), 0U);
  EXPECT_EQ(test::CallWrapper("settgsetwstringvalue", "T", "Wide", u"ABC", 2), 0U);
  EXPECT_EQ(SettgSetStringValue("T", "Text", "x\r\n[S]", 6), ERR_PARAMETER);
  EXPECT_EQ(SettgRemoveKey("S", "Old"), ERR_OK);
  EXPECT_EQ(SettgRemoveKey("S", "Old"), ERR_NO_OBJECT);

  EXPECT_EQ(ReadFile(kMain),
            CrLf("[S]\nHex=0xFF\nBin=101\nDec=-9\n\n[T]\nText=abc\nWide=A\\00B\\00\\00\n"));
  EXPECT_FALSE(fs::exists("Velmor.ini_"));
  EXPECT_EQ(FindIntSetting("S", "Hex"), 255);
  EXPECT_EQ(FindIntSetting("S", "Bin"), 101);
}

TEST(Settings, AFailedSaveLeavesTheFileAndKeepsTheChangeInMemory) {
  ScopedRuntime runtime("[S]\nK=1\n");
  WriteFile("Velmor.ini_/in the way", "");
  EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_NO_ACCESS);
  EXPECT_EQ(ReadFile(kMain), kOneKey);
  EXPECT_EQ(FindIntSetting("S", "K"), 2);
}

TEST(Settings, ChangesGoBackToWhereTheFileWasRead) {
  fs::create_directory("data");
  ScopedRuntime runtime("[SysFile]\nFilePath=data\n");
  EXPECT_EQ(SettgSetIntValue("S", "K", 1, 10), ERR_OK);
  EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_OK);
  EXPECT_EQ(ReadFile(kMain), CrLf("[SysFile]\nFilePath=data\n\n[S]\nK=2\n"));
}

TEST(Settings, AMissingFileComesFromTheLeftOverCopyBeforeTheTemplate) {
  ScopedRuntime runtime;
  WriteFile("Master.cfg", "[S]\r\nK=2\r\n");
  WriteFile("saved.cfg_", kOneKey);
  EXPECT_EQ(SettgSetDatabaseName("saved"), ERR_OK);
  EXPECT_EQ(ReadFile("saved.cfg"), kOneKey);

  WriteFile("saved.cfg_", "[S]\r\nK=");
  EXPECT_EQ(SettgSetDatabaseName("saved"), ERR_OK);
  EXPECT_EQ(FindIntSetting("S", "K"), 1);

  WriteFile("empty.cfg", "");
  for (const char* name : {"missing.INI", "empty.cfg"}) {
    EXPECT_EQ(SettgSetDatabaseName(name), ERR_OK);
    EXPECT_EQ(FindIntSetting("S", "K"), 2);
    EXPECT_EQ(ReadFile(name), ReadFile("Master.cfg"));
  }
}

TEST(Settings, AFileThatCannotBeLoadedIsNeverOverwritten) {
  const test::WithoutPrivilege ordinary_user;
  ScopedRuntime runtime;
  WriteFile("Master.cfg", "[T]\r\n");
  WriteFile("Locked.cfg", kOneKey);
  fs::permissions("Locked.cfg", fs::perms::owner_write);
  WriteFile("Huge.cfg", kOneKey);
  fs::resize_file("Huge.cfg", kHuge);

  SettgSetOptions(1);
  for (const char* name : {"Locked", "Huge"}) {
    EXPECT_EQ(SettgSetDatabaseName(name), ERR_NO_OBJECT);
    EXPECT_EQ(SettgSetIntValue(name, "K", 2, 10), ERR_NO_ACCESS);
  }
  fs::permissions("Locked.cfg", fs::perms::owner_read);
  EXPECT_EQ(ReadFile("Locked.cfg"), kOneKey);
  EXPECT_EQ(fs::file_size("Huge.cfg"), kHuge);
}

TEST(Settings, ALargeDamagedFileKeepsAllThatItHolds) {
  const std::string damaged = std::string(200000, '\0') + "\xFF]=\"[\r\n" + kOneKey;
  WriteFile(kMain, damaged);
  ScopedRuntime runtime;
  EXPECT_EQ(FindIntSetting("S", "K"), 1);
  EXPECT_EQ(SettgSetIntValue("S", "New", 2, 10), ERR_OK);
  EXPECT_TRUE(ReadFile(kMain) == damaged + "New=2\r\n");
}

TEST(Settings, ReferencesAreSearchedInOrderUpToTheFirstGap) {
  WriteFile("a.cfg", "[A]\r\nK=1\r\n");
  WriteFile("ab.cfg", "[A]\r\nK=2\r\nOther=2\r\n[B]\r\nK=2\r\n");
  WriteFile("c.cfg", "[C]\r\nK=3\r\n");
  ScopedRuntime runtime(
      "[CmpSettings]\nFileReference.1=absent\nFileReference.2=a.cfg\nFileReference.3=ab\n"
      "FileReference.4=a\nFileReference.5=Velmor.ini\nFileReference.7=c\n");
  EXPECT_EQ(FindIntSetting("A", "K"), 1);
  EXPECT_EQ(FindIntSetting("A", "Other"), std::nullopt);
  EXPECT_EQ(FindIntSetting("B", "K"), 2);
  EXPECT_EQ(FindIntSetting("C", "K"), std::nullopt);
}

TEST(Settings, AReadOnlyFileRefusesChangesAndPassesNewSectionsOn) {
  const test::WithoutPrivilege ordinary_user;
  const std::string main = CrLf("[CmpSettings]\nFileReference.0=next\n[S]\nK=1\n");
  WriteFile(kMain, main);
  WriteFile("next.cfg", "[N]\r\n");
  fs::permissions(kMain, fs::perms::owner_read);
  ScopedRuntime runtime;
  EXPECT_EQ(SettgSetIntValue("S", "K", 2, 10), ERR_NO_ACCESS);
  EXPECT_EQ(SettgRemoveKey("S", "K"), ERR_NO_ACCESS);
  EXPECT_EQ(SettgSetIntValue("T", "K", 3, 10), ERR_OK);

  fs::permissions("next.cfg", fs::perms::owner_read);
  EXPECT_EQ(SettgRemoveKey("T", "K"), ERR_NO_ACCESS);
  EXPECT_EQ(SettgSetIntValue("U", "K", 4, 10), ERR_FAILED);
  EXPECT_EQ(FindIntSetting("S", "K"), 1);
  EXPECT_EQ(ReadFile(kMain), main);
  EXPECT_EQ(ReadFile("next.cfg"), CrLf("[N]\n\n[T]\nK=3\n"));
}

TEST(Settings, NoSectionIsWrittenWhereItWouldNotBeFound) {
  ScopedRuntime runtime(";[S]\n");
  EXPECT_EQ(SettgSetIntValue("S", "K", 1, 10), ERR_FAILED);
  EXPECT_EQ(ReadFile(kMain), ";[S]\r\n");
}

TEST(Settings, SplitDatabasesGiveEachSectionAFileOfItsOwn) {
  WriteFile("S.cfg", kOneKey);
  WriteFile("T.cfg", "; none yet\r\n");
  ScopedRuntime runtime("[CmpSettings]\nSplitDatabases=1\n");
  EXPECT_EQ(FindIntSetting("S", "K"), 1);
  for (const char* section : {"T", "U", "ComponentManager", "../V"}) {
    EXPECT_EQ(SettgSetIntValue(section, "K", 2, 10), ERR_OK);
    EXPECT_EQ(FindIntSetting(section, "K"), 2);
  }
  EXPECT_EQ(ReadFile("T.cfg"), CrLf("; none yet\n\n[T]\nK=2\n"));
  EXPECT_EQ(ReadFile("U.cfg"), CrLf("\n\n[U]\nK=2\n"));
  EXPECT_EQ(ReadFile(kMain),
            CrLf("[CmpSettings]\nSplitDatabases=1\n\n[ComponentManager]\nK=2\n\n[../V]\nK=2\n"));
}

TEST(Settings, ALoadedFileServesTheSectionOfItsWholeName) {
  WriteFile("Tcp.ini", "; none yet\r\n");
  ScopedRuntime runtime("[CmpSettings]\nSplitDatabases=1\nFileReference.0=Tcp.ini\n");
  EXPECT_EQ(SettgSetIntValue("Tcp", "K", 1, 10), ERR_OK);
  EXPECT_EQ(SettgSetIntValue("T", "K", 2, 10), ERR_OK);
  EXPECT_EQ(ReadFile("Tcp.ini"), CrLf("; none yet\n\n[Tcp]\nK=1\n"));
  EXPECT_EQ(ReadFile("T.cfg"), CrLf("\n\n[T]\nK=2\n"));
}

TEST(Settings, ThreadsMayReadAndWriteWhileTheRuntimeStartsAndStops) {
  WriteFile(kMain, kOneKey);
  std::atomic<int> writes = 0;
  const auto use = [&](const std::stop_token& stop, const char* key) {
    for (int32_t number = 0; !stop.stop_requested(); ++number) {
      EXPECT_EQ(IntSetting("S", "K", 1), 1);
      if (SettgSetIntValue("S", key, number, 10) == ERR_OK) {
        EXPECT_EQ(IntSetting("S", key, number), number);
        ++writes;
      }
      // The lock is not fair.
      platform::SleepMs(5);
    }
  };
  const std::jthread first(use, "First");
  const std::jthread second(use, "Second");
  for (int round = 0; round < 5; ++round) {
    ScopedRuntime runtime;
    const int before = writes;
    EXPECT_TRUE(test::Eventually([&] { return writes >= before + 4; }));
    EXPECT_EQ(FindIntSetting("S", "K"), 1);
  }
}

}  // namespace
}  // namespace obrinda
