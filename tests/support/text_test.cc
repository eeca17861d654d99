#include "support/text.h"

#include <gtest/gtest.h>

namespace obrinda {
namespace {

TEST(Text, ComparesAndSearchesWithoutCase) {
  EXPECT_LT(StrICmp("a_", "AB"), 0);
  EXPECT_GT(StrICmp("\xE4", "z"), 0);
  EXPECT_FALSE(StartsWithNoCase("ab", "ABC"));
  EXPECT_EQ(FindNoCase("xAbaB", "ab", 2), 3u);
  EXPECT_EQ(FindNoCase("ab", "b", 7), std::string_view::npos);
}

TEST(Text, CutsTrimsAndWidens) {
  char buffer[4];
  EXPECT_FALSE(CopyText(buffer, "abcd"));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(Trim(" \ta b "), "a b");
  EXPECT_EQ(Trim("  "), "");
  EXPECT_EQ(Widen("\xFF"), u"\u00FF");
  EXPECT_EQ(Format("%0600d", 7).size(), 600u);
}

}  // namespace
}  // namespace obrinda
