// Channels and their drivers, against the stand-in controller.
#include "arti/client/client.h"
#include "components/syssocket/socket.h"
#include "platform/clock.h"
#include "tests/arti/fixture.h"
#include "tests/harness/counted_new.h"
#include "tests/harness/log.h"

namespace obrinda::test {

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using Channels = ArtiTest;

template <typename Call>
auto Meanwhile(Call call) {
  return std::async(std::launch::async, call);
}

TEST_F(Channels, EveryLinkCarriesShortAndLongMessagesInBothByteOrders) {
  for (const Link link : kAllLinks) {
    for (const std::endian order : {std::endian::little, std::endian::big}) {
      SCOPED_TRACE(static_cast<int>(link));
      Rig rig(link, {.order = order});
      // Each more than a block, and more than the buffer.
      const size_t large = link == Link::kLevel2 || link == Link::kSerial ? 6000 : 300000;
      for (const size_t size : {size_t{1}, size_t{127}, large}) {
        EXPECT_TRUE(Echoes(rig.channel, Pattern(size), rig.flags)) << size;
      }
      EXPECT_THAT(rig.server.complaints(), IsEmpty());
    }
  }
}

TEST_F(Channels, Level2GetsThroughADamagingLineAndItsBlocksShrinkAndGrowBack) {
  Rig rig(Link::kSerial);
  rig.server.line().SetDamage({.requests = "xx.xx.", .replies = ".x", .acknowledgements = "..x"});
  // Block 2 keeps its size while it is repeated; from its success on, ten good ones add a step.
  std::vector<size_t> expected(6, 128);
  expected.insert(expected.end(), 9, 64);
  expected.insert(expected.end(), 10, 96);
  expected.insert(expected.end(), 12, 128);
  EXPECT_TRUE(Echoes(rig.channel, Pattern(2 * 128 + 9 * 64 + 10 * 96 + 12 * 128 - 1)));
  EXPECT_EQ(rig.server.line().TakeBlockSizes(), expected);
  EXPECT_EQ(rig.server.line().damaged(), 6);
  EXPECT_THAT(rig.server.complaints(), IsEmpty());
}

TEST_F(Channels, Level2OverTcpKeepsItsBlockSize) {
  Rig rig(Link::kLevel2);
  rig.server.line().SetDamage({.requests = "xx.xx.", .replies = "x"});
  EXPECT_TRUE(Echoes(rig.channel, Pattern(5 * 128 - 1)));
  EXPECT_THAT(rig.server.line().TakeBlockSizes(), Each(128));
  EXPECT_EQ(rig.server.line().damaged(), 5);
}

TEST_F(Channels, ChannelsShareAConnectionAndEachReachesItsOwnController) {
  v2::Controller first;
  v2::Controller second;
  v2::Server server({{&first, 1, 0}, {&second, 2, 9}});
  const auto open = [&](const char* host, uint32_t id, uint32_t route) {
    const ARTIRouteTcpParams params{route, id, {host, server.port(), 0}};
    return ARTIOpenChannel(ARTI_DRIVER_L2_ROUTE_TCP, &params, 0, 0);
  };
  auto opening = Meanwhile([&] { return open("127.0.0.1", 1, 0); });
  const int32_t b = open("localhost", 2, 9);
  const int32_t a = opening.get();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(open("", 1, 0), ARTI_ERR_FAILED);

  const auto echo = [](int32_t channel, int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(Echoes(channel, Pattern(i + channel)));
  };
  auto other = Meanwhile([&] { echo(a, 50); });
  echo(b, 70);
  other.get();
  EXPECT_EQ(first.requests(), 50);
  EXPECT_EQ(second.requests(), 70);
  EXPECT_EQ(server.accepted(), 1);

  EXPECT_EQ(ARTICloseChannel(a), 0);
  EXPECT_TRUE(Echoes(b, {1}));
  EXPECT_EQ(ARTICloseChannel(b), 0);
  EXPECT_TRUE(Eventually([&] { return server.open_connections() == 0; }));
  EXPECT_THAT(server.complaints(), IsEmpty());
}

TEST_F(Channels, OpensThatFail) {
  Rig rig(Link::kSerial);
  const ARTITcpParams nobody{"127.0.0.1", 9, 0};
  EXPECT_EQ(ARTIOpenChannel(ARTI_DRIVER_L4_TCP, nullptr, 0, 0), ARTI_ERR_FAILED);
  EXPECT_EQ(ARTIOpenChannel(5, &nobody, 0, 0), ARTI_ERR_NO_DRIVER);
  const ARTISerialParams other_baud{1, 4, 0, 1};
  EXPECT_EQ(ARTIOpenChannel(ARTI_DRIVER_L2_SERIAL, &other_baud, 0, 0), ARTI_ERR_FAILED);
  EXPECT_FALSE(Logged("ARTICLIENT"));

  EXPECT_EQ(ARTIOpenChannel(ARTI_DRIVER_L4_TCP, &nobody, 0, 0), ARTI_ERR_FAILED);
  EXPECT_TRUE(Logged("ARTICLIENT: pDriver->Open failed, lResult=-1"));
  EXPECT_EQ(rig.Open(), 1);

  EXPECT_EQ(ARTICloseChannel(0) + ARTICloseChannel(1), 0);
  const ARTISerialParams no_such_baud{1, 6, 0, 1};
  EXPECT_EQ(ARTIOpenChannel(ARTI_DRIVER_L2_SERIAL, &no_such_baud, 0, 0), ARTI_ERR_FAILED);
  EXPECT_EQ(ARTICloseChannel(0), ARTI_ERR_FAILED);
  EXPECT_EQ(ARTICloseChannel(-1), ARTI_ERR_BAD_CHANNEL);
  EXPECT_EQ(ARTIGetState(0), ARTI_ERR_BAD_CHANNEL);
}

TEST_F(Channels, AConnectThatHangsHoldsUpNoOtherChannel) {
  Rig rig(Link::kLevel4);
  ASSERT_TRUE(Echoes(rig.channel, {1}));
  // A listener whose backlog is full answers nobody.
  Socket listener(platform::kStreamSocket, nullptr);
  SocketAddress address{.address = SysSockHtonl(0x7F000001)};
  ASSERT_EQ(listener.Bind(address), ERR_OK);
  ASSERT_EQ(SysSockListen(listener.handle(), 0), ERR_OK);
  ASSERT_EQ(GetLocalAddress(listener.handle(), &address), ERR_OK);
  const Socket filler(platform::kStreamSocket, nullptr);
  ASSERT_EQ(filler.Connect(address), ERR_OK);
  ASSERT_EQ(AwaitReadable(listener.handle(), kPatienceMs), ERR_OK);

  const ARTITcpParams params{"127.0.0.1", SysSockNtohs(address.port), 0};
  const int descriptors = DescriptorCount();
  auto opening = Meanwhile([&] { return ARTIOpenChannel(ARTI_DRIVER_L4_TCP, &params, 0, 0); });
  EXPECT_TRUE(Eventually([&] { return DescriptorCount() > descriptors; }));
  const int32_t channel = rig.Open();
  EXPECT_EQ(channel, 2) << "the open that hangs has reserved number 1";
  EXPECT_EQ(ARTIGetState(1), ARTI_ERR_BAD_CHANNEL);
  EXPECT_TRUE(Echoes(channel, {2}));
  listener = Socket();
  EXPECT_EQ(opening.get(), ARTI_ERR_FAILED);
}

TEST_F(Channels, Settings) {
  Rig rig(Link::kSerial);
  const int32_t channel = rig.channel;
  EXPECT_EQ(ARTIGetCommBufferSize(channel), 5000);
  EXPECT_EQ(ARTISetCommBufferSize(channel, 50), 0);
  EXPECT_EQ(ARTIGetCommBufferSize(rig.Open(999)), 50);
  EXPECT_TRUE(Echoes(channel, Pattern(119)));
  EXPECT_THAT(rig.server.line().TakeBlockSizes(), ElementsAre(50, 50, 20));

  int32_t value = 0;
  EXPECT_EQ(ARTIGetCommTimeout(channel, &value), 0);
  EXPECT_EQ(value, kPatienceMs / 50);
  EXPECT_EQ(ARTISetCommThreadPrio(channel, 140), 0);

  uint16_t version = 0;
  EXPECT_EQ(ARTISetHWDesc(channel, 1, 1199), 0);
  EXPECT_EQ(ARTIGetHWDesc(channel, nullptr, &version), 0);
  EXPECT_EQ(version, 1199);
  EXPECT_EQ(ARTIGetHWDesc(channel, nullptr, nullptr), ARTI_ERR_FAILED);
  EXPECT_EQ(ARTISetLastError(channel, -513), 0);
  EXPECT_EQ(ARTIGetLastError(channel, &value), 0);
  EXPECT_EQ(value, -513);
}

TEST_F(Channels, AnAsynchronousRequestNotifiesItsBlocksBeforeItsReply) {
  Rig rig;
  ARTISetCommBufferSize(rig.channel, 10);
  Gate gate(rig.plc);
  ASSERT_EQ(Send(rig.channel, EchoRequest(Pattern(24)), 0), 0);
  for (const int32_t bytes : {10, 20, 25}) {
    ASSERT_TRUE(Reaches(rig.channel, ARTI_STATE_NOTIFICATION));
    EXPECT_EQ(ARTIResultLogout(rig.channel), ARTI_ERR_WRONG_MESSAGE);
    ARTIStatus status{};
    EXPECT_EQ(ARTIGetError(rig.channel, &status, 1), ARTI_ERR_WRONG_MESSAGE);
    EXPECT_EQ(ARTIGetNotification(rig.channel, &status, 1), 0);
    EXPECT_EQ(status.bytes_sent, bytes);
  }
  EXPECT_EQ(ARTIGetState(rig.channel), ARTI_STATE_PENDING);
  EXPECT_EQ(ARTIResultLogout(rig.channel), ARTI_ERR_NO_MESSAGE);
  gate.Open();
  ASSERT_TRUE(Reaches(rig.channel, ARTI_STATE_REPLY));
  EXPECT_EQ(TakeEcho(rig.channel), Pattern(24));
  EXPECT_EQ(ARTIGetState(rig.channel), ARTI_STATE_IDLE);
}

TEST_F(Channels, TheQueueTakesAHundredRequestsAndAnswersThemInOrder) {
  Rig rig(Link::kLevel4);
  Gate gate(rig.plc);
  for (uint8_t i = 0; i < 100; ++i) {
    ASSERT_EQ(Send(rig.channel, EchoRequest({i}), 0), 0);
    ASSERT_EQ(Send(rig.channel, EchoRequest({})), i < 99 ? ARTI_ERR_BUSY : ARTI_ERR_QUEUE_FULL);
  }
  EXPECT_EQ(Send(rig.channel, EchoRequest({}), 0), ARTI_ERR_QUEUE_FULL);
  gate.Open();
  for (uint8_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(Reaches(rig.channel, ARTI_STATE_REPLY));
    EXPECT_THAT(TakeEcho(rig.channel), ElementsAre(i));
  }
}

TEST_F(Channels, ALateReplyAnswersNoLaterRequest) {
  Rig rig(Link::kLevel4);
  Gate gate(rig.plc);
  auto late = Meanwhile([&] { return Send(rig.channel, EchoRequest({1})); });
  ASSERT_TRUE(gate.AwaitRequest());
  // The sender's time passes; the comm thread waits in the system, and does not notice. The sender
  // may not have begun its wait yet, and a wait that begins after the jump counts from there.
  EXPECT_TRUE(Eventually([&] {
    platform::AdvanceTicks(kPatienceMs + 100);
    return late.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
  }));
  EXPECT_EQ(late.get(), ARTI_ERR_FAILED);
  // The request stays queued until the link has read its reply, and the state says so.
  EXPECT_EQ(ARTIGetState(rig.channel), ARTI_STATE_PENDING);
  EXPECT_EQ(Send(rig.channel, EchoRequest({2})), ARTI_ERR_BUSY);
  gate.Open();
  ASSERT_TRUE(Reaches(rig.channel, ARTI_STATE_IDLE));
  EXPECT_EQ(ARTIGetReplySize(rig.channel), ARTI_ERR_NO_MESSAGE);
  EXPECT_EQ(Send(rig.channel, EchoRequest({3})), ARTI_OK);
  EXPECT_THAT(TakeEcho(rig.channel), ElementsAre(3));
  EXPECT_EQ(ARTIGetState(rig.channel), ARTI_STATE_IDLE);
}

TEST_F(Channels, ASilentControllerCostsTheTimeOutAndThenTheDriver) {
  Rig rig(Link::kLevel4);
  rig.plc.faults().Add({.fault = Fault::kSilence});
  const uint32_t start = platform::TickCount();
  const int32_t sent = Send(rig.channel, EchoRequest({}), ARTI_SYNCHRONOUS, 150);
  EXPECT_GE(platform::TickCount() - start, 249U);
  // On a busy machine the sender may wake only when the link has given up too.
  EXPECT_TRUE(sent == ARTI_ERR_FAILED || ARTIResultLogout(rig.channel) == ARTI_ERR_COMM_FATAL);
  EXPECT_TRUE(Eventually([&] { return Send(rig.channel, EchoRequest({})) == ARTI_ERR_FAILED; }));
  // The link's thread has ended, and serves that request no more.
  EXPECT_EQ(ARTIGetState(rig.channel), ARTI_STATE_PENDING);
}

TEST_F(Channels, ANewChannelInheritsNothingWithItsNumber) {
  Rig rig(Link::kLevel4);
  const int32_t old = rig.Open();
  ASSERT_EQ(Send(old, EchoRequest({1})), 0);
  ARTISetLastError(old, -1);
  ASSERT_EQ(ARTIEnterDriverAccess(old), 0);
  Gate gate(rig.plc);
  ASSERT_EQ(Send(old, EchoRequest({2}), 0), 0);
  ASSERT_EQ(ARTICloseChannel(old), 0);

  const int32_t channel = rig.Open();
  ASSERT_EQ(channel, old);
  ASSERT_EQ(Send(channel, EchoRequest({3}), 0), 0);
  gate.Open();
  ASSERT_TRUE(Reaches(channel, ARTI_STATE_REPLY));
  EXPECT_THAT(TakeEcho(channel), ElementsAre(3));
  int32_t error = 1;
  ARTIGetLastError(channel, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Meanwhile([&] { return ARTIEnterDriverAccess(channel); }).get(), 0);
}

TEST_F(Channels, AFailureSticksToItsDriverAndTwoChannelsRecoverInTurn) {
  for (const Link link : {Link::kLevel2Route, Link::kLevel4, Link::kLevel2}) {
    SCOPED_TRACE(static_cast<int>(link));
    Rig rig(link);
    const int32_t a = rig.channel;
    const int32_t b = rig.Open();
    ASSERT_TRUE(Echoes(a, {1}));
    rig.server.Restart();

    EXPECT_EQ(ARTIGetRTState(a, rig.flags, kPatienceMs), 0);
    ARTIStatus status{};
    EXPECT_EQ(ARTIGetError(a, &status, 0), 0);
    EXPECT_EQ(status.error, ARTI_ERR_COMM_FATAL);
    EXPECT_EQ(ARTIResultLogout(a), ARTI_ERR_COMM_FATAL);
    for (const int32_t channel : {a, b}) {
      EXPECT_EQ(Send(channel, EchoRequest({2})), ARTI_ERR_FAILED);
      // A link that outlives the failure still serves the request, and drops what it gets.
      if (link == Link::kLevel2Route) {
        EXPECT_TRUE(Reaches(channel, ARTI_STATE_IDLE));
      }
      EXPECT_EQ(ARTICloseChannel(channel), 0);
      EXPECT_TRUE(Echoes(rig.Open(), {3}));
    }
    EXPECT_EQ(rig.server.open_connections(), 1);
  }
}

TEST_F(Channels, ClosingEndsEveryWaitAndHoldsUpNoOtherDriver) {
  Rig bystander(Link::kLevel4);
  for (const Link link : kAllLinks) {
    SCOPED_TRACE(static_cast<int>(link));
    Rig rig(link);
    const int32_t second = rig.Open();
    Gate gate(rig.plc);
    auto waiting = Meanwhile([&] { return Send(rig.channel, EchoRequest({})); });
    ASSERT_TRUE(gate.AwaitRequest());
    auto in_line = Meanwhile([&] { return Send(second, EchoRequest({})); });
    EXPECT_TRUE(Echoes(bystander.channel, {1}));

    EXPECT_EQ(ARTICloseChannel(second), 0);
    EXPECT_EQ(in_line.get(), ARTI_ERR_BAD_CHANNEL);
    EXPECT_EQ(ARTICloseChannel(rig.channel), 0);
    EXPECT_EQ(waiting.get(), ARTI_ERR_FAILED);
  }
}

TEST_F(Channels, TheUnloadClosesEveryChannelAndEndsItsWaits) {
  Rig idle(Link::kSerial);
  Rig busy(Link::kLevel4);
  const int32_t sharing = busy.Open();
  Gate gate(busy.plc);
  auto waiting = Meanwhile([&] { return Send(sharing, EchoRequest({1})); });
  ASSERT_TRUE(gate.AwaitRequest());

  arti::GetARTIClient().CloseAll();
  EXPECT_EQ(waiting.get(), ARTI_ERR_FAILED);
  for (const int32_t channel : {idle.channel, busy.channel, sharing}) {
    EXPECT_EQ(ARTIGetState(channel), ARTI_ERR_BAD_CHANNEL);
  }
}

TEST_F(Channels, ASteadyRequestAllocatesNothing) {
  for (const Link link : {Link::kLevel2Route, Link::kLevel4}) {
    Rig rig(link);
    rig.plc.EditReplies([](uint8_t, peers::OctetView, peers::Octets&) { uncounted = true; });
    const ByteVector request = EchoRequest(Pattern(400));
    ByteVector reply(500);
    const auto exchange = [&] {
      for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Send(rig.channel, request), 0);
        ASSERT_EQ(ARTIGetValues(rig.channel, reply.data(), 500), 402);
      }
    };
    exchange();
    const size_t before = allocations;
    exchange();
    EXPECT_EQ(allocations, before);
  }
}

}  // namespace
}  // namespace obrinda::test
