/*
 * Checks how directories are listed, created, renamed and deleted, using real files under relative
 * paths. A listing begins with SysDirOpen, which already delivers the first entry, goes on with
 * SysDirRead until ERR_NO_MORE_ENTRIES and ends with SysDirClose. List runs that whole sequence
 * and folds it into one string, so a test can compare names, their order and failures alike.
 */
#include "components/sysdir/sysdir.h"

#include <gtest/gtest.h>

#include "tests/harness/files.h"

namespace obrinda {
namespace {

using test::FileExists;
using test::WriteFile;

// The names with a blank after each, or the result of an open that failed.
std::string List(const std::string& pattern) {
  char name[64];
  ResultCode result = ERR_FAILED;
  const Handle listing = SysDirOpen(pattern.c_str(), name, sizeof name, nullptr, &result);
  if (listing == kInvalidHandle) return std::to_string(result);
  std::string names;
  // The open has already filled name, so each round appends first and reads afterwards; reading
  // first would lose the first entry.
  for (; result == ERR_OK; result = SysDirRead(listing, name, sizeof name, nullptr)) {
    names.append(name).append(" ");
  }
  EXPECT_EQ(result, ERR_NO_MORE_ENTRIES);
  EXPECT_EQ(SysDirClose(listing), ERR_OK);
  return names;
}

TEST(SysDir, ListsDirectoriesAndPatterns) {
  for (const char* name : {"d/a.txt", "d/ab.TXT", "d/b.txt.bak", "d/bare"}) WriteFile(name, "");
  // An empty pattern stands for the working directory, so this holds only while that contains
  // nothing but d.
  EXPECT_EQ(List(""), "d ");
  EXPECT_EQ(List("d"), "a.txt ab.TXT b.txt.bak bare ");
  EXPECT_EQ(List("d\\*.*"), List("d"));
  EXPECT_EQ(List("d/*.txt"), "a.txt ab.TXT ");
  EXPECT_EQ(List("d/?.txt*"), "a.txt b.txt.bak ");
  for (const char* nothing : {"d/*.none", "missing", "d/bare"}) EXPECT_EQ(List(nothing), "2");
  // Without wildcards 255 characters are still looked up and 256 are refused with another result.
  // A pattern of wildcards is taken up to 259.
  EXPECT_EQ(List(std::string(255, 'x')), "2");
  EXPECT_EQ(List(std::string(256, 'x')), "6");
  EXPECT_EQ(List(std::string(259, '*')), "d ");
  EXPECT_EQ(List(std::string(260, '*')), "6");
}

TEST(SysDir, DescribesEntriesAlsoWhenTheirNamesDoNotFit) {
  WriteFile("d/file", "12345");
  WriteFile("d/folder/a", "");
  WriteFile("d/z", "");
  char name[4];
  DirInfo info{};
  ResultCode result = ERR_FAILED;
  const Handle listing = SysDirOpen("d", name, sizeof name, &info, &result);
  EXPECT_EQ(result, ERR_OK);
  // Four bytes hold three characters and the terminator. The open still reports ERR_OK for the cut
  // name.
  EXPECT_STREQ(name, "fil");
  EXPECT_EQ(std::pair(info.size, info.flags), std::pair(5U, 0U));
  FileTimes times{};
  SysFileGetTime("d/file", &times);
  EXPECT_EQ(info.times.last_modification, times.last_modification);
  // A size of 0 is refused without moving on, so the next read still describes folder. That one
  // fails for lack of room but does move on, and z follows.
  EXPECT_EQ(SysDirRead(listing, name, 0, &info), ERR_PARAMETER);
  EXPECT_EQ(SysDirRead(listing, name, sizeof name, &info), ERR_BUFFER_SIZE);
  EXPECT_EQ(std::pair(info.size, info.flags), std::pair(0U, 2U));
  EXPECT_EQ(SysDirRead(listing, name, sizeof name, &info), ERR_OK);
  EXPECT_STREQ(name, "z");
  SysDirClose(listing);
}

TEST(SysDir, GivesAnEmptyDirectoryAPlaceholderThatGoesWithIt) {
  EXPECT_EQ(SysDirCreate("d"), ERR_OK);
  EXPECT_EQ(SysDirCreate("d"), ERR_FAILED);
  EXPECT_EQ(List("d"), "Dummy.txt ");
  WriteFile("d/other", "");
  // The refused delete must also leave the placeholder in place, as the next listing shows.
  EXPECT_EQ(SysDirDelete("d"), ERR_FAILED);
  EXPECT_EQ(List("d"), "Dummy.txt other ");
  SysFileDelete("d/other");

  EXPECT_EQ(SysDirCreate("taken"), ERR_OK);
  EXPECT_EQ(SysDirRename("d", "taken"), ERR_FAILED);
  EXPECT_EQ(SysDirRename("d", "e"), ERR_OK);
  EXPECT_EQ(SysDirDelete("e"), ERR_OK);
  EXPECT_FALSE(FileExists("e"));
  EXPECT_EQ(SysDirDelete("e"), ERR_FAILED);
}

}  // namespace
}  // namespace obrinda
