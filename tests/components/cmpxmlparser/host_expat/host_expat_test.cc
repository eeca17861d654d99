// The two forms of expat have the same names. Neither may take the other's place in a process.
#include <dlfcn.h>
#include <expat.h>

#include <gtest/gtest.h>

#include "obrinda/velmor.h"

namespace {

TEST(HostWithExpat, DoesNotDisturbTheReadingOfSymbols) {
  ASSERT_STREQ(XML_ErrorString(XML_ERROR_SYNTAX), "syntax error") << "not the 8-bit form";

  CVelmor plc(nullptr, nullptr, OBRINDA_INVALID_HANDLE);
  ASSERT_EQ(plc.LoadConfigFromFile(EXAMPLE_FOLDER "/plcs.ini"), RESULT_OK);
  ASSERT_EQ(plc.Connect(CVelmor::kInfinite, nullptr, true), RESULT_OK);
  SymbolListEntry symbol;
  ASSERT_EQ(plc.GetItem("App.Main.levels", &symbol), RESULT_OK);
  EXPECT_STREQ(symbol.type_name, "ARRAY [1..3] OF INT");
}

// Or a library that is loaded after ours would be given 16-bit texts.
TEST(HostWithExpat, GetsNoneOfItsNamesFromTheLibrary) {
  void* library = dlopen(LIBRARY_NAME, RTLD_NOW);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(dlsym(library, "RuntimeStart"), nullptr);
  EXPECT_EQ(dlsym(library, "XML_Parse"), nullptr);
  dlclose(library);
}

}  // namespace
