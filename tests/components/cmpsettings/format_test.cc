/*
 * Checks how settings text is searched, edited and spelled, working on strings in memory. Tables
 * of cases fix the exact bytes that a write or a removal gives, line ends and comments included.
 * Other tests chain the calls, writing a value and reading it back from the changed text.
 */
#include <random>

#include <gtest/gtest.h>

#include "components/cmpsettings/text_format.h"
#include "components/cmpsettings/value_format.h"

namespace obrinda::settings {
namespace {

using namespace std::string_view_literals;

// Names match in either case, the first match wins, and a missing key (nullopt) differs from an
// empty value. A "[" ends the section even inside a comment, so "; see [T]" hides the key below
// it, yet "Key=a[1]" is read whole. Only the first header of a name counts, even one that is
// commented out.
TEST(SettingsFormat, FindsTheValueOfAKey) {
  // The row with a NUL needs its sv suffix, since a view made from a plain literal would end at
  // the NUL.
  const std::pair<std::string_view, std::optional<std::string_view>> kCases[] = {
      {"[S]\r\nKey=v\r\nOther=w\r\n", "v"},
      {"[s]\r\n \tKEY \t= \ta b\t \r\n", "a b"},
      {"[S]\nKey=v\nOther=w\n", "v"},
      {"[S]\nKey=\nOther=w\n", ""},
      {"[S]\r\nKey= \"a b\" c\r\n", "a b"},
      {"[S]\r\nKey=v ; why\r\n", "v"},
      {"[S]\r\nKey=v\0w\r\n"sv, "v"},
      {"[S]\r\nKey=a[1]", "a[1]"},
      {"\xEF\xBB\xBF[S]\r\nKey=v", "v"},
      {"[S]\r\nKey2=a\r\nMyKey=b\r\nX=Key=c\r\n ; Key=d\r\nKey\r\nKey=v\r\nKey=e\r\n", "v"},
      {"[S] Key=v\r\n", std::nullopt},
      {"Key=v\r\n[S]\r\n[T]\r\nKey=w\r\n", std::nullopt},
      {"[S]\r\n; see [T]\r\nKey=v\r\n", std::nullopt},
      {"[S]\r\n[S]\r\nKey=v\r\n", std::nullopt},
      {"; \t[S]\r\nKey=v\r\n[S]\r\nKey=w\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : kCases) EXPECT_EQ(FindValue(text, "S", "Key"), value) << text;
}

// A replaced value keeps its comment and the blanks before "=". A new key goes after the section's
// last line that isn't blank, but above a line with a "[", since below "X=a[1]" it would be
// outside the section. Inserted lines end in CR LF even among plain line feeds.
TEST(SettingsFormat, WritesAValueAndLeavesTheRest) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"[S]\r\nk = long one ; why\r\nX=1\r\n", "[S]\r\nk =new ; why\r\nX=1\r\n"},
      {"[S]\nK=1\nX=1\n", "[S]\nK=new\nX=1\n"},
      {"[S]\r\nK=\"old\"\r\n", "[S]\r\nK=new\"old\"\r\n"},

      {"[S]\r\nX=1\r\n\r\nY=2\r\n", "[S]\r\nX=1\r\nK=new\r\n\r\nY=2\r\n"},
      {"[S]\n\n[T]\n", "[S]\nK=new\r\n\n[T]\n"},
      {"[S]\r\nX=1\r\n[T]\r\n\r\n", "[S]\r\nX=1\r\nK=new\r\n[T]\r\n\r\n"},
      {"[S]\r\nX=1", "[S]\r\nX=1\r\nK=new\r\n"},
      {"[S]\r\n;[T]\r\n", "[S]\r\nK=new\r\n;[T]\r\n"},
      {"[S]\r\nX=a[1]\r\n", "[S]\r\nK=new\r\nX=a[1]\r\n"},
      {"[S] ;[T]\r\n", "[S]\r\nK=new\r\n ;[T]\r\n"},
      {"[S] X=a[1]\r\n", "[S]\r\nK=new\r\n[S] X=a[1]\r\n"},

      {"[T]", "[T]\r\n\r\n[S]\r\nK=new\r\n"},
      {"[T]\r\n", "[T]\r\n\r\n[S]\r\nK=new\r\n"},
      {"[T]\r\n\r\n", "[T]\r\n\r\n[S]\r\nK=new\r\n"},
      {"[T]\n\n", "[T]\n\n[S]\r\nK=new\r\n"},
  };
  for (const auto& [before, after] : kCases) EXPECT_EQ(WithValue(before, "S", "K", "new"), after);
}

// A write leaves a quoted rest in place, so emptying K=a"b" would leave K="b", which reads as b.
// The added ";" turns that rest into a comment.
TEST(SettingsFormat, AnEmptyValueReplacesAQuotedOne) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"[S]\r\nK =\"0x1F ; wh\n[T2\r\n", "[S]\r\nK =;\"0x1F ; wh\n[T2\r\n"},
      {"[S]\r\nK=a\"b\"\r\n", "[S]\r\nK=;\"b\"\r\n"},
      {"[S]\r\nK=a ; why\r\n", "[S]\r\nK= ; why\r\n"},
  };
  for (const auto& [before, after] : kCases) {
    EXPECT_EQ(WithValue(before, "S", "K", ""), after);
    EXPECT_EQ(FindValue(after, "S", "K"), "");
  }
}

TEST(SettingsFormat, RemovesExactlyTheLineOfAKey) {
  for (const std::string line : {"K=1\r\n", "K=1\n", " k = \"a b\" \r\n", "K=1 ; why\r\n"}) {
    EXPECT_EQ(WithoutKey("[S]\r\nA=1\r\n" + line + "B=2\r\n", "S", "K"), "[S]\r\nA=1\r\nB=2\r\n");
  }
  EXPECT_EQ(WithoutKey("[S]\r\nK=1", "S", "K"), "[S]\r\n");
  // A key of the next section is out of reach, and nullopt tells that nothing was removed.
  EXPECT_EQ(WithoutKey("[S]\r\n[T]\r\nK=1\r\n", "S", "K"), std::nullopt);
}

// Quotes pass as a pair round the whole value but not inside it. A key such as "X=K" is refused
// because its line would read as the key X.
TEST(SettingsFormat, RefusesWhatItsSyntaxCannotHold) {
  for (const char* value : {"", "a=b]", "\"quoted\"", " C:\\x y "}) {
    EXPECT_TRUE(IsStorable("S", "Logger.0.Name", value)) << value;
  }
  for (const char* value : {"1\r\nX=2", "1\n", "a[1]", "a;b", "a\"b"}) {
    EXPECT_FALSE(IsStorable("S", "K", value)) << value;
  }
  for (const char* key : {"", " K", ";K", "X=K", "X\nK", "K[0]"}) {
    EXPECT_FALSE(IsStorable("S", key, "v")) << key;
  }
  for (const char* section : {"", "T]", "T\n[S"}) EXPECT_FALSE(IsStorable(section, "K", "v"));
}

TEST(SettingsFormat, AWriteIntoDamagedTextReadsBackAndChangesNoOtherKey) {
  constexpr std::string_view kPieces[] = {"[S]", "[T]", "[",  "K=", "X=", "=",    "v",   "\"",
                                          ";",   " ",   "\r", "\n", "\n", "\r\n", "\0"sv};
  std::minstd_rand random(1);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Takes 0 to 15 pieces, so the empty text comes up too.
    for (size_t i = random() % 16; i > 0; --i) text += kPieces[random() % std::size(kPieces)];
    // Nothing is found below a commented-out header, so a value written there could not be read
    // back.
    if (StateOfSection(text, "S") == SectionState::kCommentedOut) continue;
    // A "[" in the old value has ended the section, which goes on once that is replaced.
    if (FindValue(text, "S", "K").value_or("").find('[') != std::string_view::npos) continue;
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string changed = WithValue(text, "S", "K", "new");
    ASSERT_EQ(FindValue(changed, "S", "K"), "new");
    ASSERT_EQ(FindValue(changed, "S", "X"), FindValue(text, "S", "X"));
    ASSERT_TRUE(WithoutKey(changed, "S", "K"));
  }
}

// "0x" anywhere selects hexadecimal, as in "1f 0x", but "0X1F" stops at the X and gives 0. Results
// wrap to 32 bits. After 48 zeros and a 7, the 8 is the 50th character and is no longer read.
TEST(SettingsFormat, ReadsIntegers) {
  const std::pair<std::string, int32_t> kCases[] = {
      {"42", 42},    {"-42", -42},       {"+010", 10},       {"12abc", 12},
      {"", 0},       {"0x1F", 31},       {"0X1F", 0},        {"-0x10", -16},
      {"1f 0x", 31}, {"0xFFFFFFFF", -1}, {"4294967295", -1}, {std::string(48, '0') + "78", 7},
  };
  for (const auto& [text, number] : kCases) EXPECT_EQ(DecodeInteger(text), number) << text;
}

// U+20AC gives the bytes AC 20, and 20 is spelled as a plain blank. One zero byte follows the last
// unit. Reading takes hex digits in either case and fills a missing high byte with zero.
TEST(SettingsFormat, SpellsWideTextAsLittleEndianBytes) {
  EXPECT_EQ(EncodeWideText(u"AB"), R"(A\00B\00\00)");
  EXPECT_EQ(EncodeWideText(u"\u20AC "), R"(\ac  \00\00)");
  EXPECT_EQ(DecodeWideText(R"(\AC B\00\00)"), u"\u20ACB");
  EXPECT_EQ(DecodeWideText(R"(A\00B\)"), u"AB");
}

// Each byte value from 1 up stands once as a low and once as a high byte. Those that IsStorable
// refuses, such as "[", must therefore come out escaped.
TEST(SettingsFormat, EveryByteOfWideTextSurvivesTheFile) {
  for (int byte = 1; byte <= 0xFF; ++byte) {
    const std::u16string text{static_cast<char16_t>(byte), static_cast<char16_t>(byte << 8)};
    const std::string value = EncodeWideText(text);
    ASSERT_TRUE(IsStorable("S", "K", value)) << value;
    const std::string file = WithValue("", "S", "K", value);
    EXPECT_EQ(DecodeWideText(FindValue(file, "S", "K").value_or("")), text) << value;
  }
}

}  // namespace
}  // namespace obrinda::settings
