#include "components/cm/cmutl.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace obrinda {
namespace {

TEST(CMUtl, ComparesWithoutCase) {
  EXPECT_EQ(CMUtlStrICmp("abc", "ABC"), 0);
  EXPECT_EQ(CMUtlStrICmp("abc", "ABF"), -3);
  EXPECT_EQ(CMUtlStrICmp("abc", "ab"), 1);
  EXPECT_EQ(CMUtlStrICmp("ab", "abc"), -1);
  EXPECT_EQ(CMUtlStrICmp("a", nullptr), -1);

  EXPECT_EQ(CMUtlStrNICmp("abX", "ABy", 2), 0);
  EXPECT_EQ(CMUtlStrNICmp("ab", "abc", 3), -'c');
  EXPECT_EQ(CMUtlStrNICmp("ab", "aBC", 3), -'C');
  EXPECT_EQ(CMUtlStrNICmp("aBC", "ab", 3), 'C');
  EXPECT_EQ(CMUtlStrNICmp("ab", "AB", 9), 0);
  EXPECT_EQ(CMUtlStrNICmp(nullptr, "a", 1), -1);
}

TEST(CMUtl, SearchesWithinBounds) {
  const char* text = "\t a.Bc.d";
  EXPECT_EQ(CMUtlSkipWhiteSpace(text), text + 2);
  EXPECT_EQ(CMUtlStrRChr(text, text + 6, '.'), text + 6);
  EXPECT_EQ(CMUtlStrRChr(text, text + 5, '.'), text + 3);
  EXPECT_EQ(CMUtlStrRChr(text + 3, text + 5, '.'), text + 3);
  EXPECT_EQ(CMUtlStrRChr(text + 4, text + 5, '.'), nullptr);
  EXPECT_EQ(CMUtlStrIStr(text, "bC.D"), text + 4);
  EXPECT_EQ(CMUtlStrIStr(text, ".dx"), nullptr);

  const char16_t* wide = u"a\u20ACb\u20AC";
  EXPECT_EQ(CMUtlwstrchr(wide, u'\u20AC'), wide + 1);
  EXPECT_EQ(CMUtlwstrchr(wide, u'\u00AC'), nullptr);
  EXPECT_EQ(CMUtlwstrchr(nullptr, u'a'), nullptr);
}

TEST(CMUtl, ChangesTheCaseOfAsciiLettersOnly) {
  char text[] = "aZ[\xC4";
  EXPECT_STREQ(CMUtlStrupr(text), "AZ[\xC4");
  EXPECT_STREQ(CMUtlStrlwr(text), "az[\xC4");
  char16_t wide[] = u"aZ\u0141\u0161";
  EXPECT_EQ(std::u16string(CMUtlwtoupper(wide)), u"AZ\u0141\u0161");
  EXPECT_EQ(std::u16string(CMUtlwtolower(wide)), u"az\u0141\u0161");
  EXPECT_EQ(CMUtlStrlwr(nullptr), nullptr);
}

TEST(CMUtl, CopiesAreCutAndTerminated) {
  char text[4];
  EXPECT_EQ(CMUtlSafeStrCpy(text, 4, "abcdef"), ERR_BUFFER_SIZE);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(CMUtlSafeStrCpy(text, 4, "xyz"), ERR_OK);
  EXPECT_EQ(CMUtlSafeStrCpy(text, 0, "a"), ERR_PARAMETER);
  EXPECT_EQ(CMUtlSafeMemCpy(text, 4, "12345", 5), ERR_PARAMETER);
  EXPECT_EQ(CMUtlSafeMemCpy(text, 4, "12345", -1), ERR_PARAMETER);
  EXPECT_EQ(CMUtlSafeMemCpy(text, 4, "12345", 2), ERR_OK);
  EXPECT_STREQ(text, "12z");

  char16_t wide[4];
  EXPECT_EQ(CMUtlwstrcpy(wide, 4, u"abcd"), ERR_OK);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(CMUtlStrToW("\xE4xyz", wide, 4), ERR_FAILED);
  EXPECT_EQ(std::u16string(wide), u"\u00E4xy");
  EXPECT_EQ(CMUtlWToStr(u"\u0141bc", text, 4), ERR_OK);
  EXPECT_STREQ(text, "Abc");
}

TEST(CMUtl, CountedWideCopyTellsWhetherItReachedTheCount) {
  char16_t wide[4];
  EXPECT_EQ(CMUtlwstrncpy(wide, 4, u"abcdef", 2), ERR_OK);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_EQ(CMUtlwstrncpy(wide, 4, u"abcdef", 4), ERR_FAILED);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(CMUtlwstrncpy(wide, 4, u"a", 2), ERR_FAILED);
  EXPECT_EQ(CMUtlwstrncpy(nullptr, 4, u"a", 1), ERR_FAILED);
  EXPECT_EQ(CMUtlwstrncpy(nullptr, 4, u"a", 0), ERR_OK);
}

TEST(CMUtl, AppendsAllOrNothing) {
  char16_t wide[4] = u"ab";
  EXPECT_EQ(CMUtlwstrcat(wide, 4, u"cd"), ERR_PARAMETER);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_EQ(CMUtlwstrcat(wide, 4, u"c"), ERR_OK);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(CMUtl, ComparesWideTextAsUnsigned) {
  EXPECT_EQ(CMUtlwstrcmp(u"a\uF000", u"a\u0001"), 0xEFFF);
  EXPECT_EQ(CMUtlwstrcmp(u"a", u"ab"), -'b');
  EXPECT_EQ(CMUtlwstrcmp(u"ab", u"ab"), 0);
  EXPECT_EQ(CMUtlwstrcmp(u"a", nullptr), 0);
  EXPECT_EQ(CMUtlwstrncmp(u"abx", u"aby", 2), 0);
  EXPECT_EQ(CMUtlwstrncmp(u"a", u"c", 0), -2);
}

TEST(CMUtl, WritesNumbers) {
  const struct {
    int32_t value, size, radix;
    std::string text;  // Empty where the call is refused.
  } kCases[] = {
      {-1, 11, 10, "-1"},
      {-1, 11, 16, "0xFFFFFFFF"},
      {-1, 33, 2, std::string(32, '1')},
      {5, 33, 2, "101"},
      {0, 33, 2, "0"},
      {0, 11, 16, "0x0"},
      {INT_MIN, 12, 10, "-2147483648"},
      {INT_MIN, 11, 10, ""},
      {1, 10, 10, ""},
      {1, 32, 2, ""},
      {1, 33, 8, ""},
  };
  for (const auto& [value, size, radix, text] : kCases) {
    SCOPED_TRACE(testing::Message() << value << " in radix " << radix << ", size " << size);
    char buffer[33] = "";
    ResultCode result = ERR_FAILED;
    const char* end = CMUtlLtoa(value, buffer, size, radix, &result);
    EXPECT_EQ(buffer, text);
    EXPECT_EQ(result, text.empty() ? ERR_PARAMETER : ERR_OK);
    EXPECT_EQ(end, text.empty() ? buffer : buffer + text.size() + 1);
  }
  char buffer[11];
  CMUtlUltoa(UINT_MAX, buffer, sizeof buffer, 10, nullptr);
  EXPECT_STREQ(buffer, "4294967295");
}

TEST(CMUtl, WritesAGuidInFourGroups) {
  const Guid guid{0x0123ABCD, 0x0045, 0x0067, {1, 2, 3, 0xF4, 5, 6, 7, 8}};
  char buffer[38];
  EXPECT_EQ(CMUtlGUIDToString(&guid, buffer, 37), ERR_PARAMETER);
  EXPECT_EQ(CMUtlGUIDToString(&guid, buffer, 38), ERR_OK);
  EXPECT_STREQ(buffer, "{0123abcd-00450067-010203f4-05060708}");
}

}  // namespace
}  // namespace obrinda
