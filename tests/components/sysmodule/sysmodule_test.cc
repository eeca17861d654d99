/*
 * Checks how a module name is turned into a library file, and how functions are then found in it.
 * The tests place links to one probe library under various names, so that equal handles show that
 * a name was resolved. Loads and unloads are paired, as each successful load has to be undone.
 */
#include "components/sysmodule/sysmodule.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/harness/files.h"
#include "tests/harness/process.h"

namespace obrinda {
namespace {

void PlaceModule(const std::filesystem::path& name) {
  std::filesystem::create_directories(name.parent_path());
  std::filesystem::create_symlink(test::BesideProgram("libProbe.so"), name);
}

TEST(SysModule, EveryFormOfANameLeadsToTheSameLibrary) {
  // Together with ./ this makes 95 characters, the longest name accepted here; the ending .so is
  // not counted. The next test has 96 and is refused although its file exists.
  const std::string longest = "./" + std::string(93, 'n');
  for (const std::string& file : {std::string("a/libOne.so"), std::string("a/Two.so"),
                                  std::string("b.dll/Three"), longest + ".so"}) {
    PlaceModule(file);
  }
  // Stays loaded throughout the loop, so each further load can be compared with a handle that is
  // still valid.
  const Handle module = SysModuleLoad("Probe", nullptr);
  ASSERT_TRUE(IsValid(module));
  for (const char* name :
       {"Probe.dll", "Probe.DLL", "a/One", "a\\Two.dll", "b.dll\\Three", longest.c_str()}) {
    ResultCode result = ERR_FAILED;
    EXPECT_EQ(SysModuleLoad(name, &result), module) << name;
    EXPECT_EQ(result, ERR_OK);
    EXPECT_EQ(SysModuleUnload(module), ERR_OK);
  }
  EXPECT_EQ(SysModuleUnload(module), ERR_OK);
}

TEST(SysModule, RefusesWhatIsNoLibrary) {
  const std::string too_long = "./" + std::string(94, 'n');
  PlaceModule(too_long + ".so");
  test::WriteFile("a/libText.so", "no library");
  // a/Text leads to a file that is no library. Probe exists beside the program, but a name with a
  // directory is not looked up there.
  for (const char* name : {"Missing", "", "a/Text", "a/Probe", too_long.c_str()}) {
    ResultCode result = ERR_OK;
    EXPECT_EQ(SysModuleLoad(name, &result), kInvalidHandle) << name;
    EXPECT_EQ(result, ERR_NO_OBJECT);
  }
  EXPECT_EQ(SysModuleUnload(kInvalidHandle), ERR_PARAMETER);
  EXPECT_EQ(SysModuleUnload(nullptr), ERR_PARAMETER);
}

TEST(SysModule, FindsExportedFunctionsOnly) {
  const Handle module = SysModuleLoad("Probe", nullptr);
  ApiFunction function = nullptr;
  EXPECT_EQ(SysModuleGetFunctionPointer(module, "ComponentEntry", &function), ERR_OK);
  EXPECT_NE(function, nullptr);
  // A name that is not exported also clears the pointer left by the successful call before.
  EXPECT_EQ(SysModuleGetFunctionPointer(module, "ProbeAnswer", &function), ERR_FAILED);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(SysModuleGetFunctionPointer(nullptr, "ComponentEntry", &function), ERR_PARAMETER);
  SysModuleUnload(module);
}

}  // namespace
}  // namespace obrinda
