#include <random>

#include "tests/components/cmprouter/fake_links.h"

namespace obrinda::test {
namespace {

// From the parent 0001, for its subnet 2; the last byte but two gives 6 free bits.
constexpr char kNotification[] =
    "c5 0b 50 02 00 01 2fff  01 01 04 01 0001 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
    "0000 0000 0000 0000 20000000 04 06 0000";

class Routing : public WithFakeLinks {
 protected:
  struct Case {
    const char* what;
    const char* link;
    const char* packet;
    Lines seen;
  };

  // The node 010a, with "com" as its subnet 2, "eth" as 3 and "wide", of two words, as 4.
  void StartTree(const std::string& more = "") {
    Start(more +
              "0.MainNet=up\n0.MainNet.AddressUpdateInterval=0\n0.NumSubnets=5\n"
              "0.Subnet.2.Interface=com\n0.Subnet.2.AddressUpdateInterval=0\n"
              "0.Subnet.3.Interface=eth\n0.Subnet.3.AddressUpdateInterval=0\n"
              "0.Subnet.4.Interface=wide\n0.Subnet.4.AddressUpdateInterval=0\nMaxRouters=1\n",
          {{"up"}, {"com", 8, "01"}, {"eth", 10, "0001"}, {"wide", 18, "000001"}});
  }

  void LearnParent() { Arrive("up", "0001", Hex(kNotification)); }

  void Check(const std::vector<Case>& cases) {
    for (const Case& one : cases) {
      SCOPED_TRACE(one.what);
      Arrive(one.link, "0003", Hex(one.packet));
      ExpectSeen(one.seen);
    }
  }

  static ResultCode SendTo(std::string_view receiver, std::string_view payload = "aa",
                           bool queue = true, int32_t type = PEER_ADDRESS_ABSOLUTE,
                           int32_t level = 0) {
    const NodeAddress address = Address(receiver);
    const auto bytes = Hex(payload);
    return RouterSend2(Instance(), {type, level, address.word_count, address.words.data()},
                       kProtocol, 7, 2, bytes.data(), bytes.size(), queue);
  }

  static ByteVector BroadcastWithId(uint8_t id) {
    return Hex(Format("c5 0c 40 80 07 10 00%02x 0003 0000", id));
  }
};

// clang-format off
TEST_F(Routing, AbsolutePacketsGoDownUpOrToTheHandler) {
  StartTree();
  Check({
      {"for this node", "up", "c5 fb 40 80 07 11 010a 0003 0000 aa", {"here: 0003 > 010a, 7, 0, aa"}},
      {"for all of the main network", "up", "c5 fb 40 80 07 11 03ff 0003 0000", {"here: 0003 > 03ff, 7, 0,"}},
      {"a longer header", "up", "c5 fd 40 80 07 11 eeeeeeee 010a 0003 0000 aa", {"here: 0003 > 010a, 7, 0, aa"}},
      {"a leading value", "up", "c5 fb 60 80 07 11 010a 0003 0000 3412 aa", {"here: 0003 > 010a, 7, 1234, aa"}},
      {"half a leading value", "up", "c5 fb 60 80 07 11 010a 0003 0000 34", {"here: 0003 > 010a, 7, 1,"}},
      {"no handler", "up", "c5 fb 40 81 07 11 010a 0003 0000 aa", {}},
      {"down, the subnet in the address's first byte", "up", "c5 fb 40 80 07 12 010a3205 0003 aa",
       {"eth@0205: c5 f3 40 80 07 12 010a3205 0003 aa"}},
      {"down, the subnet in a byte of its own", "up", "c5 fb 40 80 07 12 010a2007 0003 aa",
       {"com@07: c5 f3 40 80 07 12 010a2007 0003 aa"}},
      {"down, past the next router", "eth", "c5 fb 40 80 07 14 010a400102031005 0003 aa",
       {"wide@010203: c5 f3 40 80 07 14 010a400102031005 0003 aa"}},
      {"down, a word short", "up", "c5 fb 40 80 07 12 010a4001 0003 aa", {}},
      {"down into an empty slot", "up", "c5 fb 40 80 07 12 010a1005 0003 aa", {}},
      {"down beyond the subnets", "up", "c5 fb 40 80 07 12 010af005 0003 aa", {}},
      {"up without a parent", "eth", "c5 fb 40 80 07 21 0205 010a3003 aa",
       {"up@0205: c5 f3 40 80 07 21 0205 010a3003 aa"}},
      {"up to the link's broadcast", "eth", "c5 fb 40 80 07 21 07ff 010a3003 aa", {}},
      {"two hops left", "up", "c5 13 40 80 07 12 010a3205 0003", {"eth@0205: c5 0b 40 80 07 12 010a3205 0003"}},
      {"one hop left", "up", "c5 0b 40 80 07 12 010a3205 0003", {}},
      {"no hop left", "up", "c5 03 40 80 07 12 010a3205 0003", {}},
      {"no hop left, but here", "up", "c5 03 40 80 07 11 010a 0003 0000", {"here: 0003 > 010a, 7, 0,"}},
  });
  LearnParent();
  Check({
      {"up to the parent", "eth", "c5 fb 40 80 07 31 0205 0001210a3003 0000 aa",
       {"up@0001: c5 f3 40 80 07 31 0205 0001210a3003 0000 aa"}},
      {"down below the new address", "up", "c5 fb 40 80 07 13 0001210a3205 0001 0000",
       {"eth@0205: c5 f3 40 80 07 13 0001210a3205 0001 0000"}},
  });
}

TEST_F(Routing, MalformedPacketsAreDropped) {
  StartTree();
  Check({
      {"five bytes", "up", "c5 fb 40 80 07", {}},
      {"two header words", "up", "c5 fa 40 80 07 11 010a 0003 0000", {}},
      {"another first byte", "up", "c4 fb 40 80 07 11 010a 0003 0000", {}},
      {"ends in the message id", "up", "c5 fc 40 80 07 00 12", {}},
      {"ends in the addresses", "up", "c5 fb 40 80 07 11 010a 00", {}},
      {"ends in the padding", "up", "c5 fb 40 80 07 11 010a 0003 00", {}},
  });
  ByteVector oversized = Hex("c5 fb 40 80 07 12 010a3205 0003");
  oversized.resize(513);
  Arrive("up", "0003", oversized);
  ByteVector good = Hex("c5 fb 40 80 07 11 010a 0003 0000");
  EXPECT_EQ(RouterHandleData(99, {}, good.data(), good.size()), ERR_OK);
  ExpectSeen({});
}

TEST_F(Routing, RelativePacketsCountTheirLevel) {
  StartTree();
  Check({
      {"arrived", "up", "c5 0b 50 80 07 01 210a aa", {"here: -1/ > 1/210a, 7, 0, aa"}},
      {"climbed to here", "eth", "c5 fb 50 80 07 10 3003 aa", {"here: 1/3003 > -1/, 7, 0, aa"}},
      {"down", "up", "c5 0b 50 80 07 02 210a3205 0000", {"eth@0205: c5 13 50 80 07 02 210a3205 0000"}},
      {"turns round", "eth", "c5 fb 50 80 07 12 40010203 3003", {"wide@010203: c5 13 50 80 07 12 40010203 3003"}},
      {"climbed too far", "wide", "c5 fb 50 80 07 11 3205 0003 0000", {}},
      {"beyond its receiver", "up", "c5 13 50 80 07 01 210a", {}},
      {"a word short", "up", "c5 03 50 80 07 01 4001", {}},
      {"up without a parent", "eth", "c5 f3 50 80 07 20 210a3003 0000", {}},
  });
  LearnParent();
  Check({{"up", "eth", "c5 f3 50 80 07 20 210a3003 0000", {"up@0001: c5 fb 50 80 07 20 210a3003 0000"}}});
}

TEST_F(Routing, BroadcastsGoEverywhereButBack) {
  StartTree();
  Check({
      {"new", "eth", "c5 fc 40 80 07 10 1234 0003 0000 aa",
       {"com@: c5 f4 40 80 07 10 1234 0003 0000 aa", "wide@: c5 f4 40 80 07 10 1234 0003 0000 aa",
        "up@: c5 f4 40 80 07 10 1234 0003 0000 aa", "here: 0003 >, 7, 0, aa"}},
      {"round a loop", "up", "c5 ec 40 80 07 10 1234 0003 0000 aa", {}},
      {"on its last hop", "up", "c5 0c 40 80 07 10 1235 0003 0000", {"here: 0003 >, 7, 0,"}},
      {"without an id", "up", "c5 0b 40 80 07 10 0003", {"here: 0003 >, 7, 0,"}},
      {"without an id again", "up", "c5 0b 40 80 07 10 0003", {"here: 0003 >, 7, 0,"}},
  });
}

// "a" and "b" have room for a subnet's number in their word, "c" needs another word.
TEST_F(Routing, ParallelInstancesSeeEachOtherAsSubnets) {
  Start("EnableParallelRouting=1\n", {{"a"}, {"b", 8, "07"}, {"c", 16, "c001"}});
  Check({
      {"across", "a", "c5 fb 40 80 07 12 010a9005 0003 aa", {"b@05: c5 eb 40 80 07 21 0005 00078003 aa"}},
      {"and back", "b", "c5 fb 40 80 07 12 00078003 0005 aa", {"a@0003: c5 eb 40 80 07 21 0003 010a9005 aa"}},
      {"to the other instance itself", "a", "c5 fb 40 80 07 12 010a9007 0003", {"here: 00078003 > 0007, 7, 0,"}},
      {"an extra word goes", "a", "c5 fb 40 80 07 13 010aa000f002 0003 0000 aa",
       {"c@f002: c5 eb 40 80 07 21 f002 c0018003 aa"}},
      {"an extra word comes", "c", "c5 fb 40 80 07 12 c0018003 f002 aa",
       {"a@0003: c5 eb 40 80 07 31 0003 010aa000f002 0000 aa"}},
      {"nothing but the extra word", "a", "c5 fb 40 80 07 12 010aa000 0003", {}},
      {"its own number", "a", "c5 fb 40 80 07 12 010a8005 0003", {}},
      {"no such instance", "a", "c5 fb 40 80 07 12 010ab005 0003", {}},
      {"no sender to mark", "a", "c5 fb 40 80 07 02 010a9005 0000", {}},
      {"a sender that would grow too long", "a",
       "c5 fb 40 80 07 f2 010a9005 000100020003000400050006000700080009000a000b000c000d000e000f", {}},
      {"relative", "a", "c5 03 50 80 07 01 9005", {}},
      {"a broadcast", "a", "c5 fc 40 80 07 10 1234 0003 0000 aa",
       {"here: 0003 >, 7, 0, aa", "b@: c5 f4 40 80 07 20 1234 00078003 aa", "c@: c5 f4 40 80 07 20 1234 c0018003 aa"}},
      {"a broadcast on its last hop", "a", "c5 0b 40 80 07 10 0003", {"here: 0003 >, 7, 0,"}},
  });

  Start("EnableParallelRouting=1\n1.NumSubnets=9\n", {{"a"}, {"b", 8, "07"}});
  Check({{"above nine real subnets", "a", "c5 fb 40 80 07 12 010aa005 0003", {"b@05: c5 eb 40 80 07 21 0005 00079003"}}});

  Start("EnableParallelRouting=1\n1.NumSubnets=14\n", {{"a"}, {"b", 8, "07"}});
  EXPECT_TRUE(Logged("Disabling parallel routing. All available subnet IDs are taken by real subnets"));
  Check({{"without numbers", "a", "c5 fc 40 80 07 10 1234 0003 0000", {"here: 0003 >, 7, 0,"}}});
}
// clang-format on

TEST_F(Routing, ABroadcastIsKnownForTenSecondsOrTwentyOthers) {
  StartTree();
  const auto delivered = [this](uint8_t id) {
    Arrive("up", "0003", BroadcastWithId(id));
    return !std::exchange(seen_, {}).empty();
  };
  for (uint8_t id = 0; id <= 20; ++id) EXPECT_TRUE(delivered(id));
  EXPECT_FALSE(delivered(1));
  EXPECT_TRUE(delivered(0));
  platform::AdvanceTicks(10001);
  EXPECT_TRUE(delivered(20));

  StartTree("EnableLoopDetection=0\n");
  EXPECT_TRUE(delivered(1));
  EXPECT_TRUE(delivered(1));
}

TEST_F(Routing, OwnBroadcastsInQuickSuccessionAllGoOutAndTheirEchoesDoNot) {
  Start("", {{"up"}});
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(SendTo("", "aa", true, PEER_ADDRESS_RELATIVE, 9), ERR_OK);
    ASSERT_THAT(seen_, testing::ElementsAre(testing::MatchesRegex("up@:c5f480800710....010a0000aa"),
                                            "here:010a>,7,0,aa"));
    Arrive("up", "0003", Hex(std::exchange(seen_, {})[0].substr(4)));
    ExpectSeen({});
  }
}

TEST_F(Routing, SendingBuildsThePacketAndAnswersHowItWent) {
  StartTree();
  EXPECT_EQ(SendTo("0205"), ERR_OK);
  EXPECT_EQ(SendTo("010a"), ERR_OK);
  EXPECT_EQ(SendTo("3205", "aa", true, PEER_ADDRESS_RELATIVE, 0), ERR_OK);
  EXPECT_EQ(SendTo("3205", "aa", true, PEER_ADDRESS_RELATIVE, -1), ERR_NO_ROUTE);
  LearnParent();
  EXPECT_EQ(SendTo("2205", "aa", true, PEER_ADDRESS_RELATIVE, -1), ERR_OK);
  ExpectSeen({"up@0205: c5 f3 80 80 07 11 0205 010a 0000 aa", "here: 010a > 010a, 7, 0, aa",
              "eth@0205: c5 0b 90 80 07 01 3205 aa",
              "up@0001: c5 fb 90 80 07 11 2205 210a 0000 aa"});

  EXPECT_EQ(SendTo("2205", "aa", true, PEER_ADDRESS_RELATIVE, -3), ERR_PARAMETER);
  EXPECT_EQ(SendTo("2205", "aa", true, PEER_ADDRESS_RELATIVE, 1), ERR_PARAMETER);
  EXPECT_EQ(SendTo(std::string(16 * 4, '1')), ERR_PARAMETER);
  EXPECT_EQ(SendTo("2205", "aa", true, 2), ERR_FAILED);
  EXPECT_TRUE(Logged("Invalid addressType <type>2</type>"));
  EXPECT_EQ(SendTo("0001210a1005"), ERR_NO_ROUTE);
  EXPECT_EQ(SendTo("0205", std::string(2 * 501, 'a')), ERR_MSGSIZE);
  const NodeAddress own = Address("0001210a");
  EXPECT_EQ(RouterSend(Instance(), own.AsPeer(), 0x81, 0, 1, nullptr, 0), ERR_NO_PROTOCOL_HANDLER);
  EXPECT_EQ(RouterSend(kInvalidHandle, own.AsPeer(), kProtocol, 0, 1, nullptr, 0), ERR_PARAMETER);
  Link("up").answer = ERR_BAD_ADDRESS;
  EXPECT_EQ(SendTo("0205", std::string(2 * 500, 'a')), ERR_BAD_ADDRESS);
  ExpectSeen({});
}

// On a link of one address bit, such as shared memory, node 1's address is also the link's
// broadcast address: a packet sent there reaches nobody else, so it must not count as sent.
TEST_F(Routing, AUnicastToTheBroadcastOfTheMainNetworkIsNoRoute) {
  Start("", {{"shm", 1, "00"}});
  ASSERT_EQ(OwnAddress(), "0000");
  EXPECT_EQ(SendTo("0001"), ERR_NO_ROUTE);
  EXPECT_TRUE(Logged("<address>(0001)</address> is the broadcast address of the main network"));
  EXPECT_EQ(SendTo("0003"), ERR_NO_ROUTE);
  EXPECT_EQ(SendTo("0002"), ERR_OK);
  EXPECT_EQ(SendTo("0000"), ERR_OK);
  Arrive("shm", "02", Hex("c5 fb 40 80 07 11 0001 0002 0000"));
  ExpectSeen({"shm@02: c5 f3 80 80 07 11 0002 0000 0000 aa", "here: 0000 > 0000, 7, 0, aa",
              "here: 0002 > 0001, 7, 0,"});

  Start("", {{"shm", 1, "01"}});
  EXPECT_EQ(SendTo("0001"), ERR_OK);
  ExpectSeen({"here: 0001 > 0001, 7, 0, aa"});

  // On a wider link the broadcast address is nobody's: a send there would reach only this node.
  Start("", {{"up"}});
  ASSERT_EQ(OwnAddress(), "010a");
  EXPECT_EQ(SendTo("03ff"), ERR_NO_ROUTE);
  ExpectSeen({});
}

TEST_F(Routing, ANextHopIsNeverReadFromBeyondTheReceiver) {
  Start("", {{"wide", 18, "000001"}});
  EXPECT_EQ(SendTo("0001"), ERR_NO_ROUTE);
  Start("", {{"odd", 1, "000001"}});
  EXPECT_EQ(SendTo("00000002"), ERR_NO_ROUTE);
}

TEST_F(Routing, PacketsWaitInOrderForABusyLink) {
  StartTree();
  Link("up").answer = Link("eth").answer = ERR_EXHAUSTED;
  EXPECT_EQ(SendTo("0205", "00", false), ERR_EXHAUSTED);
  for (const char* payload : {"01", "02", "03"}) EXPECT_EQ(SendTo("0205", payload), ERR_OK);
  EXPECT_EQ(SendTo("0205", "04"), ERR_EXHAUSTED);
  for (const char* payload : {"05", "06"}) EXPECT_EQ(SendTo("010a3205", payload), ERR_OK);
  EXPECT_EQ(SendTo("010a3205", "07"), ERR_EXHAUSTED) << "five for all links together";

  Link("up").answer = ERR_OK;
  EXPECT_EQ(SendTo("0205", "08", false), ERR_EXHAUSTED) << "it would overtake";
  Cycle();
  ExpectSeen({"up@0205: c5 f3 80 80 07 11 0205 010a 0000 01",
              "up@0205: c5 f3 80 80 07 11 0205 010a 0000 02",
              "up@0205: c5 f3 80 80 07 11 0205 010a 0000 03"});

  Cycle(3001);
  Link("eth").answer = ERR_OK;
  Cycle();
  ExpectSeen({});
}

TEST_F(Routing, TheQueueOfALinkGoesWithIt) {
  StartTree();
  Link("up").answer = Link("eth").answer = ERR_EXHAUSTED;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SendTo("0205"), ERR_OK);
  EXPECT_EQ(RouterUnregisterNetworkInterface(Link("up").handle), ERR_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SendTo("010a3205"), ERR_OK);
  Add({"heir"});
  ASSERT_EQ(Link("heir").handle, Link("up").handle);
  Cycle();
  ExpectSeen({});
}

TEST_F(Routing, MangledPacketsNeverLeaveOversizedOrStopTheRouter) {
  Start("EnableParallelRouting=1\n0.NumSubnets=2\n0.Subnet.1.Interface=b\n",
        {{"a"}, {"b", 18, "000001"}, {"c", 16, "c001"}});
  const char* seeds[] = {kNotification, "c5 fb 40 80 07 13 010a9000f002 0003 0000 aa",
                         "c5 fc 60 80 07 10 1234 0003 0000 aa", "c5 03 50 80 07 12 10010203 3003",
                         "c5 0b 40 01 00 10 0003"};
  std::mt19937 random(7);
  size_t answers = 0;
  for (int i = 0; i < 5000; ++i) {
    ByteVector packet = Hex(seeds[random() % std::size(seeds)]);
    if (random() % 4 == 0) packet.resize(1 + random() % 600);
    for (int n = random() % 3; n > 0; --n) packet[random() % packet.size()] = random();
    Arrive(std::string(1, 'a' + random() % 3), "0003", packet);
    for (const std::string& line : std::exchange(seen_, {})) {
      ++answers;
      if (line.starts_with("here")) continue;
      ASSERT_LE(line.size() - line.find(':') - 1, 2 * kMaxPacketSize);
    }
  }
  EXPECT_GT(answers, 1000);
}

}  // namespace
}  // namespace obrinda::test
