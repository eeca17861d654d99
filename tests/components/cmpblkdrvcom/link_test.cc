#include "components/cmpblkdrvcom/link.h"

#include <random>

#include <gmock/gmock.h>

#include "platform/clock.h"
#include "tests/harness/files.h"

namespace obrinda::serial {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// One end of a line, and the packets that reached it.
struct End {
  End(LinkMode mode, uint8_t address) : link(mode, address) {}

  void Hear(ByteView bytes) {
    for (const uint8_t byte : bytes) {
      const auto frame = reader.Take(byte);
      const auto received = frame ? link.Receive(*frame) : Link::Received::kNothing;
      if (received == Link::Received::kPacket) packets.emplace_back(AsText(frame->WithoutCrc()));
      if (received == Link::Received::kBadCrc) ++bad_crcs;
    }
  }

  ByteVector Speak() {
    link.Advance();
    ByteVector said(link.Due().begin(), link.Due().end());
    if (!said.empty()) link.Written();
    return said;
  }

  Link link;
  FrameReader reader;
  std::vector<std::string> packets;
  int bad_crcs = 0;
};

TEST(SerialFrames, AreEscapedAndEndInTheirCrc) {
  OutgoingFrame frame;
  frame.Set(FrameKind::kData, AsBytes("123456789"));
  EXPECT_EQ(AsText(frame.bytes()), "#<123456789\xE5\xCC#>");
  frame.Set(FrameKind::kAddress, Hex("23 11 13 00"));
  EXPECT_THAT(frame.bytes(), ElementsAreArray(Hex("2348 235f 2331 2332 00 2368")));

  const std::string longest(kMaxPacketSize, '#');
  End end(LinkMode::kPlain, 1);
  frame.Set(FrameKind::kData, AsBytes(longest));
  end.Hear(frame.bytes());
  EXPECT_THAT(end.packets, ElementsAre(longest));
}

TEST(SerialFrames, ThatAreDamagedCostThemselvesAndNoMore) {
  const std::string good = "#<123456789\xE5\xCC#>";
  const std::pair<std::string, int> damaged[] = {{"#<123456780\xE5\xCC#>", 1},
                                                 {"#<1234##56789\xE5\xCC#>", 0},
                                                 {"#<1234#x56789\xE5\xCC#>", 0},
                                                 {"#<12345", 0},
                                                 {"noise#>#", 0},
                                                 {"#<\x1D\x0F#>", 0},
                                                 {"#<" + std::string(515, 'a') + "#>", 0},
                                                 {"#H#h#T\x01#t", 0}};
  for (const LinkMode mode : {LinkMode::kPlain, LinkMode::kAutoAddressing, LinkMode::kHalfDuplex}) {
    for (const auto& [bytes, bad_crcs] : damaged) {
      End end(mode, 1);
      end.Hear(AsBytes(bytes + good));
      EXPECT_THAT(end.packets, ElementsAre("123456789")) << bytes;
      EXPECT_EQ(end.bad_crcs, bad_crcs) << bytes;
    }
  }
}

TEST(AutoAddressing, AnnouncesConfirmsAndTakesWhatItIsGiven) {
  End end(LinkMode::kAutoAddressing, 5);
  EXPECT_EQ(end.Speak(), Hex("2348 05fa 2368"));
  end.Hear(Hex("2348 07f7 2368"));
  EXPECT_THAT(end.Speak(), IsEmpty());
  end.Hear(Hex("2348 07f8 2368"));
  EXPECT_EQ(end.Speak(), Hex("2348 0705f8fa 2368"));
  end.Hear(Hex("2348 0907f6f8 2368"));
  platform::AdvanceTicks(5001);
  EXPECT_EQ(end.Speak(), Hex("2348 09f6 2368"));
}

TEST(HalfDuplex, AnswersANegotiationAndPassesTheTokenBack) {
  End end(LinkMode::kHalfDuplex, 5);
  const auto tell = [&](const ByteVector& message) {
    OutgoingFrame frame;
    frame.Set(FrameKind::kToken, message);
    end.Hear(frame.bytes());
  };
  const auto next_message = [&] {
    platform::AdvanceTicks(4);
    ByteVector said = end.Speak();
    if (said.empty()) said = end.Speak();
    return ByteVector(said.begin() + 2, said.begin() + std::min<size_t>(said.size(), 7));
  };
  EXPECT_EQ(end.link.Queue(AsBytes("early")), ERR_EXHAUSTED);
  tell(ByteVector(32, 1));
  EXPECT_EQ(end.link.Due()[3], 0x81);
  end.link.Written();
  tell(Hex("01 02 3412 05"));
  EXPECT_EQ(next_message(), Hex("01 82 3412 06"));
  tell(Hex("01 03 3412"));
  EXPECT_THAT(ByteView(next_message()).first(4), ElementsAre(0x01, 0x83, 0x34, 0x12));

  // With another token it is back to negotiating, and what waited does not go out of turn.
  EXPECT_EQ(end.link.Queue(AsBytes("late")), ERR_OK);
  tell(Hex("01 03 3413"));
  EXPECT_THAT(end.link.Due(), IsEmpty());
}

TEST(HalfDuplex, CarriesPacketsBothWaysAndOutlivesNoise) {
  std::array<End, 2> ends{End(LinkMode::kHalfDuplex, 1), End(LinkMode::kHalfDuplex, 1)};
  std::mt19937 random(7);
  const auto run_until_both_got = [&](size_t count, unsigned damaged_percent) {
    for (End& end : ends) end.packets.clear();
    for (int step = 0; step < 1000000; ++step) {
      if (ends[0].packets.size() >= count && ends[1].packets.size() >= count) return true;
      platform::AdvanceTicks(2);
      End& speaker = ends[step % 2];
      speaker.link.Queue(AsBytes("packet"));
      ByteVector said = speaker.Speak();
      if (!said.empty() && random() % 100 < damaged_percent) said[random() % said.size()] ^= 0x40;
      ends[1 - step % 2].Hear(said);
    }
    return false;
  };
  EXPECT_TRUE(run_until_both_got(20, 0));
  EXPECT_NE(ends[0].link.local_address(), ends[1].link.local_address());
  EXPECT_TRUE(run_until_both_got(50, 20));
  EXPECT_GT(ends[0].bad_crcs + ends[1].bad_crcs, 0);
  EXPECT_THAT(ends[0].packets, testing::Each("packet"));
}

}  // namespace
}  // namespace obrinda::serial
