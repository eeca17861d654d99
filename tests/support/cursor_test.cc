#include <gtest/gtest.h>

#include "support/byte_reader.h"
#include "support/byte_writer.h"
#include "tests/harness/files.h"

namespace obrinda {
namespace {

using test::Hex;

TEST(ByteReader, ReadsFieldsInEitherOrder) {
  const ByteVector bytes = Hex("01 0203 04050607 616200ff 6300 4100 0000 4200");
  ByteReader in(bytes);
  EXPECT_EQ(in.U8(), 0x01);
  EXPECT_EQ(in.U16(), 0x0302);
  EXPECT_EQ(in.Number<uint32_t>(ByteOrder::kBig), 0x04050607u);
  EXPECT_EQ(in.Text(4), "ab");
  EXPECT_EQ(in.TerminatedText(), "c");
  EXPECT_EQ(in.WideText(3), u"A");
  EXPECT_TRUE(in.ok() && in.empty());
}

TEST(ByteReader, FailsForGoodAtTheFirstReadThatDoesNotFit) {
  const ByteVector bytes = Hex("61 62 63");
  void (*const overruns[])(ByteReader&) = {
      [](ByteReader& in) { EXPECT_EQ(in.U32(), 0u); },
      [](ByteReader& in) { in.Skip(SIZE_MAX); },
      [](ByteReader& in) { EXPECT_EQ(in.TerminatedText(), ""); },
      [](ByteReader& in) { EXPECT_FALSE(in.Record(4).ok()); },
      [](ByteReader& in) { in.WideText(SIZE_MAX / 2 + 2); },
      [](ByteReader& in) { EXPECT_FALSE(in.Holds(2, 2)); },
      [](ByteReader& in) { in.Seek(4); },
  };
  for (const auto overrun : overruns) {
    ByteReader in(bytes);
    overrun(in);
    in.Seek(0);
    EXPECT_EQ(in.U8(), 0);
    EXPECT_FALSE(in.ok());
  }
}

TEST(ByteWriter, AppendsToAVectorAndPatchesALength) {
  ByteVector bytes = Hex("ee");
  ByteWriter out(&bytes, ByteOrder::kBig);
  out.U16(0).TerminatedText("ab").AlignTo(4).U32(0x01020304);
  out.Patch<uint16_t>(1, out.size());
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(bytes, Hex("ee 000c 616200 0000 01020304"));
}

TEST(ByteWriter, StopsAtTheEndOfAFixedBuffer) {
  ByteVector bytes = Hex("ee ee ee");
  ByteWriter out{ByteSpan(bytes)};
  EXPECT_FALSE(out.U16(0x0102).U16(0x0304).U8(5).ok());
  EXPECT_EQ(bytes, Hex("02 01 ee"));
}

}  // namespace
}  // namespace obrinda
