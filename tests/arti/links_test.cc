// The link protocols against frames that were worked out by hand.
#include <gmock/gmock.h>

#include "arti/link/level2.h"
#include "arti/link/level2_route.h"
#include "arti/link/level4.h"
#include "support/text.h"
#include "tests/arti/scripted_driver.h"
#include "tests/harness/files.h"

namespace obrinda::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

using RouteLink = ScriptedDriver<arti::ARTIDriverL2Route>;
using Level2Link = ScriptedDriver<arti::ARTIDriverL2>;
using Level4Link = ScriptedDriver<arti::ARTIDriverL4>;

// Little-endian frames; a number is its low byte.
std::string RouteBlock(const std::string& number, const std::string& flags, const char* byte) {
  return "cccc " + number + "00 01000000 00000000 00000000 00000000 " + flags + "000000 " + byte;
}
std::string RouteAck(const std::string& number, const std::string& flags = "04") {
  return "6666 " + number + "00 00000000 00000000 00000000 00000000 " + flags + "000000 ";
}
std::string Yes(const std::string& number) { return "5555 0a00 " + number + "00 "; }
std::string No(const std::string& number) { return "5555 1400 " + number + "00 "; }

TEST(Level2Route, FramesInBothByteOrders) {
  RouteLink little;
  little.input = {
      Hex("cccc 0100 02000000 00000000 00000000 00000000 03000000 e803"
          "6666 0000 00000000 00000000 00000000 00000000 04000000")};
  EXPECT_EQ(little.Ask(Hex("10 20 30"), 0, {0x11223344, 0x55}), Hex("e803"));
  EXPECT_THAT(little.sent,
              ElementsAre(Hex("cccc 0100 03000000 00000000 44332211 55000000 03000000 102030"),
                          Hex("6666 0100 00000000 00000000 00000000 00000000 04000000")));

  RouteLink big;
  big.input = {
      Hex("cccc 0001 00000002 00000000 00000000 00000000 00000003 03e8"
          "6666 0000 00000000 00000000 00000000 00000000 00000004")};
  EXPECT_EQ(big.Ask(Hex("10 20 30"), ARTI_MOTOROLA, {0x11223344, 0x55}), Hex("03e8"));
  EXPECT_THAT(big.sent,
              ElementsAre(Hex("cccc 0001 00000003 00000000 11223344 00000055 00000003 102030"),
                          Hex("6666 0001 00000000 00000000 00000000 00000000 00000004")));
}

TEST(Level2Route, BlocksAreAcknowledgedOrRepeated) {
  RouteLink link;
  link.SetSizes(1, 0);
  link.input = {Hex(RouteAck("01", "08") + RouteAck("01") + RouteBlock("01", "02", "0a") +
                    RouteBlock("01", "02", "0a") + RouteBlock("02", "03", "0b") + RouteAck("00"))};
  EXPECT_EQ(link.Ask(Hex("a1 a2")), Hex("0a 0b"));
  EXPECT_THAT(link.sent,
              ElementsAre(Hex(RouteBlock("01", "02", "a1")), Hex(RouteBlock("01", "02", "a1")),
                          Hex(RouteBlock("02", "03", "a2")), Hex(RouteAck("01")),
                          Hex(RouteAck("02", "08")), Hex(RouteAck("02"))));
  EXPECT_THAT(link.pauses, ElementsAre(200));
}

TEST(Level2Route, AReplyNeedsItsFinalAcknowledgement) {
  for (const std::string& end : {std::string(), RouteAck("01"), RouteAck("00", "08")}) {
    RouteLink link;
    link.input = {Hex(RouteBlock("01", "03", "0a") + end)};
    EXPECT_FALSE(link.Ask(Hex("10"))) << end;
  }
}

TEST(Level2Route, AReplyThatComesAfterTheFailureAnswersNoOtherRequest) {
  RouteLink link;
  EXPECT_FALSE(link.Ask(Hex("10")));
  EXPECT_THAT(link.pauses, ElementsAre(200, 200, 200));

  link.sent.clear();
  link.input = {Hex(RouteBlock("01", "03", "0a") + RouteAck("00"))};
  EXPECT_FALSE(link.Ask(Hex("11")));
  EXPECT_THAT(link.sent, IsEmpty());
}

// 0xAA + 0xAA + 3 + 1 + 1 + 0x10 + 0x20 + 0x30 = 0x1B9, and 0x154 + 2 + 1 + 1 + 0xEB = 0x243.
TEST(Level2, FramesInBothByteOrders) {
  Level2Link little(0);
  little.input = {Hex("5555 0a00 0100  aaaa 0200 0100 43 01 e803  5555 0a00 0000")};
  EXPECT_EQ(little.Ask(Hex("10 20 30")), Hex("e803"));
  EXPECT_THAT(little.sent, ElementsAre(Hex("aaaa 0300 0100 b9 01 102030"), Hex("5555 0a00 0000"),
                                       Hex("5555 0a00 0100")));

  Level2Link big(0);
  big.input = {Hex("5555 000a 0001  aaaa 0002 0001 43 01 03e8  5555 000a 0000")};
  EXPECT_EQ(big.Ask(Hex("10 20 30"), ARTI_MOTOROLA), Hex("03e8"));
  EXPECT_THAT(big.sent, ElementsAre(Hex("aaaa 0003 0001 b9 01 102030"), Hex("5555 000a 0000"),
                                    Hex("5555 000a 0001")));
}

TEST(Level2, ABadBlockIsRefusedAndARefusedAcknowledgementRepeated) {
  const std::string good = "aaaa 0200 0100 43 01 e803 ";
  const std::string off_by_one = "aaaa 0200 0100 44 01 e803 ";
  Level2Link link(0);
  link.input = {Hex(Yes("01") + No("00") + off_by_one + good + Yes("00"))};
  EXPECT_EQ(link.Ask(Hex("10 20 30")), Hex("e803"));
  EXPECT_THAT(link.sent, ElementsAre(testing::_, Hex(Yes("00")), Hex(Yes("00")), Hex(No("01")),
                                     Hex(Yes("01"))));
  EXPECT_THAT(link.pauses, ElementsAre(200));
}

TEST(Level2, TheThirdBadAttemptFailsTheRequest) {
  const std::string bad = "aaaa 0200 0200 44 01 e803 ";
  const std::string good = "aaaa 0200 0100 43 01 e803 " + Yes("00");
  for (const std::string& script : {No("01") + Yes("02") + No("01") + Yes("01") + good,
                                    Yes("01") + bad + No("00") + bad + good}) {
    Level2Link link(0);
    link.input = {Hex(script)};
    EXPECT_FALSE(link.Ask(Hex("10"))) << script;
  }
}

TEST(Level2, APartialSendGoesOnWhereItStopped) {
  Level2Link link(0);
  link.send_limits = {3, 0, 4};
  link.input = {Hex(Yes("01") + "aaaa 0200 0100 43 01 e803" + Yes("00"))};
  EXPECT_TRUE(link.Ask(Hex("10 20 30")));
  EXPECT_THAT(link.sent, ElementsAre(Hex("aaaa 03"), Hex("00 0100 b9"), Hex("01 102030"),
                                     Hex(Yes("00")), Hex(Yes("01"))));
}

// Ten good blocks let the block grow, but never past the buffer that the caller set.
TEST(Level2, BlocksGrowNoLargerThanTheBuffer) {
  constexpr size_t kBuffer = 50;
  constexpr int kBlocks = 12;
  Level2Link link(128);
  link.SetSizes(0, kBuffer);
  std::string script;
  for (int block = 1; block <= kBlocks; ++block) script += Yes(Format("%02x", block));
  link.input = {Hex(script + "aaaa 0200 0100 43 01 e803" + Yes("00"))};
  EXPECT_EQ(link.Ask(ByteVector(kBlocks * kBuffer, 0x10)), Hex("e803"));
  ASSERT_THAT(link.sent, SizeIs(kBlocks + 2));
  for (const ByteVector& frame : link.sent)
    EXPECT_LE(frame.size(), arti::kLevel2HeaderSize + kBuffer);
  EXPECT_EQ(link.GetBlockSize(), static_cast<int32_t>(kBuffer));
}

TEST(Level4, FramesInBothByteOrders) {
  Level4Link link;
  link.input = {Hex("bbbb 02000000 e803  bbbb 00000002 03e8")};
  EXPECT_EQ(link.Ask(Hex("10 20 30")), Hex("e803"));
  EXPECT_EQ(link.Ask(Hex("10 20 30"), ARTI_MOTOROLA), Hex("03e8"));
  EXPECT_THAT(link.sent, ElementsAre(Hex("bbbb 03000000 102030"), Hex("bbbb 00000003 102030")));
}

TEST(Level4, StalledTransfersGoOnTwice) {
  Level4Link link;
  link.send_limits = {2, 0, 3, 0};
  link.input = {Hex("bb"), Hex("bb 01"), Hex("000000 2a")};
  EXPECT_EQ(link.Ask(Hex("10")), Hex("2a"));
  EXPECT_THAT(link.sent, ElementsAre(Hex("bbbb"), Hex("010000"), Hex("00 10")));
  EXPECT_THAT(link.pauses, ElementsAre(10, 10));

  Level4Link slower;
  slower.input = {{}, {}, {}, Hex("bbbb 01000000 2a")};
  EXPECT_FALSE(slower.Ask(Hex("10")));
  EXPECT_THAT(slower.input, SizeIs(1));
}

TEST(Level4, BadRepliesFailAndClaimNoMemory) {
  for (const char* script :
       {"bbba 01000000 2a", "bbbb 02000000 2a", "bbbb ffffffff 2a", "bbbb 00000004 2a"}) {
    Level4Link link;
    link.input = {Hex(script)};
    ByteVector reply;
    EXPECT_FALSE(link.Exchange({.data = Hex("10")}, &reply)) << script;
    EXPECT_LT(reply.capacity(), 1U << 20) << script;
  }
}

}  // namespace
}  // namespace obrinda::test
