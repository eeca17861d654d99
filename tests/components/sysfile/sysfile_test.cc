/*
 * Checks file access by handle and by name, and the tables that place bare names in directories.
 * The tests of handles follow a file from SysFileOpen through reading, writing and positioning to
 * SysFileClose, which is still due after the file was deleted. The FilePath tests start a
 * ScopedRuntime with settings of their own and compare the mapped path, or look for the file where
 * the mapping should have put it. Several tests provoke a failure and then check that no existing
 * file was harmed by it.
 */
#include "components/sysfile/sysfile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>

#include "components/cm/cm.h"
#include "components/sysdir/sysdir.h"
#include "components/sysfile/file.h"
#include "support/text.h"
#include "tests/harness/calendar.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::FileExists;
using test::ReadFile;
using test::WriteFile;

// The mapped name and the result.
std::string PathOf(const char* name) {
  char path[300] = "";
  const ResultCode result = SysFileGetPath(name, path, sizeof path);
  return Format("%s %d", path, result);
}

TEST(SysFile, OpensByTheRulesOfEachMode) {
  struct Case {
    uint32_t mode;
    bool creates;
    bool reads;
    const char* after_writing;
  };
  // Each row gives the mode, whether it creates a missing file, whether it may read, and what
  // writing N makes of old. Modes 1 and 4 empty the file first, mode 2 appends, modes 3 and 5
  // overwrite from the start, and mode 0 refuses the write.
  for (const Case& c : {Case{0, false, true, "old"},
                        {1, true, false, "N"},
                        {2, false, false, "oldN"},
                        {3, false, true, "Nld"},
                        {4, true, true, "N"},
                        {5, true, true, "Nld"}}) {
    SCOPED_TRACE(c.mode);
    const std::string name = std::to_string(c.mode);
    ResultCode result = ERR_FAILED;
    // No file has this name yet, so the first open shows whether the mode creates one. Only then
    // is the content put in place for the second open.
    SysFileClose(SysFileOpen(name.c_str(), FileAccessMode{c.mode}, &result));
    EXPECT_EQ(result, c.creates ? ERR_OK : ERR_NO_OBJECT);
    WriteFile(name, "old");
    const File file(name, FileAccessMode{c.mode});
    SysFileWrite(file.handle(), "N", 1, &result);
    EXPECT_EQ(result, c.mode == 0 ? ERR_FAILED : ERR_OK);
    // The file is still open here, so the written byte has to be visible without a flush or a
    // close.
    EXPECT_EQ(ReadFile(name), c.after_writing);
    char byte = 0;
    // In mode 4 the file is just N and the position lies behind it: a read that finds nothing at
    // the end still counts as ERR_OK.
    SysFileRead(file.handle(), &byte, 1, &result);
    EXPECT_EQ(result, c.reads ? ERR_OK : ERR_FAILED);
  }
  ResultCode result = ERR_OK;
  // The file 0 exists from the loop above, so it is the mode that is refused.
  EXPECT_EQ(SysFileOpen("0", FileAccessMode{6}, &result), kInvalidHandle);
  EXPECT_EQ(result, ERR_FAILED);
}

TEST(SysFile, MakesOneMissingDirectoryAndOpensOnlyFiles) {
  EXPECT_TRUE(File("logs/a.log", FileAccessMode::kWrite));
  EXPECT_TRUE(File("logs\\a.log", FileAccessMode::kRead));
  EXPECT_FALSE(File("two/levels/a.log", FileAccessMode::kWrite));
  EXPECT_FALSE(File("logs", FileAccessMode::kRead));
  // A blocking open of a pipe for reading waits for a writer, and there is none here. The refusal
  // has to come without that wait.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_FALSE(File("pipe", FileAccessMode::kRead));
}

TEST(SysFile, KeepsVisuFilesBesideTheProgram) {
  // It is there already after an earlier run.
  SysDirCreate("visu");
  // The directory beside the program outlasts the test, so the process id keeps the names of
  // different runs apart.
  const std::string name = Format("visu/%d.txt", getpid());
  const File file(name, FileAccessMode::kWrite);
  EXPECT_TRUE(FileExists(test::BesideProgram(name)));
  EXPECT_FALSE(FileExists("visu"));
  EXPECT_EQ(SysFileDeleteByHandle(file.handle()), ERR_OK);
  EXPECT_FALSE(FileExists(test::BesideProgram(name)));
}

TEST(SysFile, ReadsPositionsAndDeletesThroughAHandle) {
  const Handle file = SysFileOpen("a", FileAccessMode::kReadWriteNew, nullptr);
  ResultCode result = ERR_OK;
  // An empty file is at its end from the start. ERR_OK means at the end and ERR_FAILED means
  // before it.
  EXPECT_EQ(SysFileEOF(file), ERR_OK);
  EXPECT_EQ(SysFileWrite(file, "x", 0, &result), 0);
  EXPECT_EQ(result, ERR_PARAMETER);
  EXPECT_EQ(SysFileWrite(file, "abcde", 5, nullptr), 5);
  EXPECT_EQ(SysFileFlush(file), ERR_OK);
  EXPECT_EQ(SysFileSetPos(file, 3), ERR_OK);
  EXPECT_EQ(SysFileEOF(file), ERR_FAILED);
  char text[8] = "";
  // From position 3 of 5 only two bytes are left, although eight are asked for. The zeroed buffer
  // supplies the terminator.
  EXPECT_EQ(SysFileRead(file, text, sizeof text, &result), 2);
  EXPECT_STREQ(text, "de");
  uint32_t position = 0;
  EXPECT_EQ(SysFileGetPos(file, &position), ERR_OK);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(SysFileGetStatus(file, nullptr), FileState::kOpen);

  EXPECT_EQ(SysFileDeleteByHandle(file), ERR_OK);
  EXPECT_FALSE(FileExists("a"));
  // The handle outlives its file: it still gives the name and the state and must still be closed,
  // but a flush fails.
  EXPECT_EQ(SysFileGetStatus(file, &result), FileState::kGone);
  EXPECT_EQ(result, ERR_NO_OBJECT);
  EXPECT_STREQ(SysFileGetName(file, nullptr), "a");
  EXPECT_EQ(SysFileFlush(file), ERR_FAILED);
  EXPECT_EQ(SysFileClose(file), ERR_OK);
  for (auto* operation : {SysFileClose, SysFileFlush, SysFileEOF, SysFileDeleteByHandle}) {
    EXPECT_EQ(operation(kInvalidHandle), ERR_PARAMETER);
  }
}

TEST(SysFile, CopiesRenamesAndDeletesWithoutLosingAFile) {
  const std::string content(20000, 'a');
  WriteFile("a", content);
  WriteFile("b", content + "longer");
  uint32_t copied = 0;
  EXPECT_EQ(SysFileRename("a", "b"), ERR_FAILED);
  // Both names lead to one file. Emptying the target before noticing that would destroy the
  // source.
  EXPECT_EQ(SysFileCopy("./a", "a", &copied), ERR_FAILED);
  // The target comes first and the source second. A missing source must leave b at its 20000 + 6
  // bytes, which the next line confirms.
  EXPECT_EQ(SysFileCopy("b", "missing", &copied), ERR_FAILED);
  EXPECT_EQ(SysFileGetSize("b", nullptr), 20006);
  // The target is six bytes longer than the source, so the copy has to cut off the old tail. The
  // content is compared after the rename.
  EXPECT_EQ(SysFileCopy("b", "a", &copied), ERR_OK);
  EXPECT_EQ(copied, 20000);
  EXPECT_EQ(SysFileRename("b", "c"), ERR_OK);
  EXPECT_EQ(ReadFile("c"), content);
  EXPECT_EQ(SysFileDelete("c"), ERR_OK);
  EXPECT_EQ(SysFileDelete("c"), ERR_FAILED);
  EXPECT_EQ(SysFileDelete(nullptr), ERR_PARAMETER);
}

TEST(SysFile, GivesLocalTimesAndNoSizeThatDoesNotFit) {
  // A bias of -60 minutes puts local time 3600 seconds ahead, so the access time 1000 is reported
  // as 4600.
  const test::FixedCalendar calendar({.bias = -60});
  WriteFile("a", "");
  const utimbuf stamps{1000, 2'100'000'000};
  ASSERT_EQ(utime("a", &stamps), 0);
  FileTimes times{};
  EXPECT_EQ(SysFileGetTime("a", &times), ERR_OK);
  EXPECT_EQ(times.last_access, 4600);
  EXPECT_EQ(times.last_modification, 2'100'003'600);
  EXPECT_EQ(SysFileGetTime("missing", &times), ERR_PARAMETER);

  ResultCode result = ERR_OK;
  SysFileGetSize("missing", &result);
  EXPECT_EQ(result, ERR_NO_OBJECT);
  // The size needs 33 bits. Cut to 32 bits it would look like a plausible 5, hence the demand for
  // a failure.
  std::filesystem::resize_file("a", 0x1'0000'0005);
  SysFileGetSize("a", &result);
  EXPECT_EQ(result, ERR_FAILED);
}

TEST(SysFile, SumsAFileInBlocks) {
  // The file has 9 + 591 = 600 bytes. A length of 9 sums just the digits, while 0 and 601 both sum
  // the whole file. The two functions agree on the nine bytes and differ on all 600, so a short
  // file alone could not tell them apart.
  WriteFile("a", "123456789" + std::string(591, 'x'));
  struct Case {
    uint32_t length, chained, usual;
  };
  for (const Case& c : {Case{9, 0xCBF43926, 0xCBF43926},
                        {0, 0xD74CCED5, 0x0CEC0C79},
                        {601, 0xD74CCED5, 0x0CEC0C79}}) {
    uint32_t crc = 0;
    EXPECT_EQ(SysFileGenerateCRC("a", c.length, &crc), ERR_OK);
    EXPECT_EQ(crc, c.chained);
    EXPECT_EQ(SysFileGenerateCRC2("a", c.length, &crc), ERR_OK);
    EXPECT_EQ(crc, c.usual);
  }
  uint32_t crc = 0;
  EXPECT_EQ(SysFileGenerateCRC("missing", 0, &crc), ERR_PARAMETER);
}

TEST(FilePath, PlacesBareNamesByTheirExtension) {
  {
    // An entry is a directory, optionally followed by a comma and its extensions. One without
    // extensions, here first FilePath.1, takes the names that no other entry claims.
    const test::ScopedRuntime runtime(R"([SysFile]
FilePath=\Storage/, .log
FilePath.1=\Data
FilePath.2=conf\,.cfg .ini
FilePath.3=second
FilePath.4=, .here
FilePath.5=sixth, .six
)");
    // A separator is added only where the directory does not end in one: \Storage/ stays as it is,
    // \Data gains a slash.
    EXPECT_EQ(PathOf("PlcLog.log"), "\\Storage/PlcLog.log 0");
    // The last extension decides, so .log in the middle of the name does not count.
    EXPECT_EQ(PathOf("a.log.txt"), "\\Data/a.log.txt 0");
    EXPECT_EQ(PathOf("bare"), "\\Data/bare 0");
    // The extension need not be equal to a listed one: .c is found within .cfg.
    EXPECT_EQ(PathOf("x.c"), "conf\\x.c 0");
    // An entry with an empty directory leaves the name bare.
    EXPECT_EQ(PathOf("a.here"), "a.here 0");
    // FilePath.5 would be the sixth entry and has no effect, so the name falls to \Data.
    EXPECT_EQ(PathOf("a.six"), "\\Data/a.six 0");
    // A name that already has a directory or a drive is left alone.
    EXPECT_EQ(PathOf("\\Temp\\b.log"), "\\Temp\\b.log 0");
    EXPECT_EQ(PathOf("c:b.log"), "c:b.log 0");
    EXPECT_EQ(PathOf(""), " 2");
  }
  // An entry behind a gap in the numbering is not found. The name comes back unchanged, with a
  // failure as the result.
  const test::ScopedRuntime runtime("[SysFile]\nFilePath.2=after the gap\n");
  EXPECT_EQ(PathOf("a.log"), "a.log 1");
}

TEST(FilePath, MapsTheNamesOfControllerProgramsFirstByTheirOwnTable) {
  const test::ScopedRuntime runtime("[SysFile]\nFilePath=data\nIecFilePath.1=iec, .rcp\n");
  for (const char* name : {"a.rcp", "a.txt"}) {
    const Word file = test::CallWrapper("sysfileopen", name, FileAccessMode::kWrite, 0);
    // Each file gets its own five-letter name as content, so later checks can tell where a file
    // came from.
    EXPECT_EQ(test::CallWrapper("sysfilewrite", file, name, 5, 0), 5);
    EXPECT_EQ(test::CallWrapper("sysfileclose", file), ERR_OK);
  }
  // Target and source are mapped separately: iec/a.rcp is copied to data/b.txt, and the rename
  // below moves data/a.txt to iec/b.rcp.
  EXPECT_EQ(test::CallWrapper("sysfilecopy", "b.txt", "a.rcp", 0), ERR_OK);
  EXPECT_EQ(test::CallWrapper("sysfilerename", "a.txt", "b.rcp"), ERR_OK);
  EXPECT_EQ(ReadFile("data/b.txt"), "a.rcp");
  EXPECT_EQ(ReadFile("iec/b.rcp"), "a.txt");
  // A direct call does not use the table of the controller programs. It looks for data/a.rcp,
  // while the file lies in iec.
  EXPECT_EQ(SysFileDelete("a.rcp"), ERR_FAILED);
  EXPECT_EQ(test::CallWrapper("sysfiledelete", "a.rcp"), ERR_OK);
  // SysFileDelete_ does not find b.txt in data, where SysFileDelete finds it.
  EXPECT_EQ(SysFileDelete_("b.txt"), ERR_FAILED);
  EXPECT_EQ(SysFileDelete("b.txt"), ERR_OK);
}

TEST(FilePath, ChangesNoFileThroughANameThatWasCut) {
  const test::ScopedRuntime runtime;
  // The full name has 258 characters and is cut to the first 254, which is exactly the name of
  // this file. A function that ignored the failed mapping would hit it.
  const std::string other(254, 'n');
  const std::string name = other + ".tmp";
  WriteFile(other, "kept");
  WriteFile("a", "new");
  EXPECT_EQ(PathOf(name.c_str()), other + " 1");
  EXPECT_FALSE(File(name, FileAccessMode::kWrite));
  EXPECT_EQ(SysFileDeleteByHandle(File(name, FileAccessMode::kRead).handle()), ERR_FAILED);
  EXPECT_EQ(SysFileCopy(name.c_str(), "a", nullptr), ERR_FAILED);
  EXPECT_EQ(SysFileRename(name.c_str(), "b"), ERR_FAILED);
  EXPECT_EQ(test::CallWrapper("sysfiledelete", name.c_str()), ERR_FAILED);
  EXPECT_EQ(ReadFile(other), "kept");
}

TEST(SysFile, OffersItsFunctionsInTheSlotsOfAnInstance) {
  const test::ScopedRuntime runtime;
  InstanceBase* instance = CMCreateInstance(kClassSysFile, nullptr);
  ASSERT_NE(instance, nullptr);
  const auto* slots = static_cast<ApiFunction*>(instance->FindInterface(instance, 260, nullptr));
  // Callers reach these functions by slot number, so their order must stay as it is.
  EXPECT_EQ(slots[1], reinterpret_cast<ApiFunction>(SysFileOpen));
  EXPECT_EQ(slots[13], reinterpret_cast<ApiFunction>(SysFileSetPos));
  EXPECT_EQ(slots[23], reinterpret_cast<ApiFunction>(SysFileGetPath));
  EXPECT_EQ(CMDeleteInstance2(kClassSysFile, instance), ERR_OK);
  // An instance obtained from CMGetInstance cannot be deleted this way, unlike the one created
  // above.
  EXPECT_EQ(CMDeleteInstance(CMGetInstance(kClassSysFile, 0, nullptr)), ERR_FAILED);
}

}  // namespace
}  // namespace obrinda
