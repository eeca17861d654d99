/*
 * Runs the TCP/IP driver of the gateway client against a gateway and a controller in the same
 * process. Some tests go through the client's API, others call the driver's kOps table directly.
 * The fixture starts the controller, the gateway and the runtime in this order, and a test may
 * stop the runtime and start it again. Once StopTheCycle has run, replies can arrive only through
 * the driver's own select thread. Further tests cover the local signalling port, the limits on
 * connects and connections, and what a stop leaves behind.
 */
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "components/cm/lifecycle.h"
#include "components/cmpgwclientcommdrvtcp/cmpgwclientcommdrvtcp.h"
#include "components/cmpgwclientcommdrvtcp/signalling.h"
#include "support/text.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/gateway/tcp_gateway.h"

namespace obrinda::gwtcp {
namespace {

using test::Eventually;

// Result of Describe; the text stays empty if no driver matched.
struct Description {
  uint32_t index = 0;
  std::string text;
};

// Asks the core for its drivers and turns the TCP/IP entry into one line of text. The callback
// captures nothing, so the address of the result travels through the Word argument.
Description Describe() {
  Description found;
  EnumCommDrivers2(
      [](Word out, uint32_t index, const uint8_t* guid, const char16_t* name,
         const CommDriverParamList* list, int8_t, uint32_t word) {
        if (Narrow(name) != "TCP/IP" || list->count != 2) return;
        const CommDriverParam* p = list->params;
        *reinterpret_cast<Description*>(out) = {
            index, Format("%02X %u %s=%s %s=%u", guid[0], word, Narrow(p[0].name).c_str(),
                          static_cast<const char*>(p[0].default_value), Narrow(p[1].name).c_str(),
                          *static_cast<const uint16_t*>(p[1].default_value))};
      },
      reinterpret_cast<Word>(&found));
  return found;
}

class TcpDriver : public testing::Test {
 protected:
  // Every test of the fixture thus also fails if the gateway objected to anything it was sent. The
  // check runs before the members go, so the runtime may still be up.
  ~TcpDriver() override { EXPECT_THAT(gateway_.complaints(), testing::IsEmpty()); }

  ResultCode Connect(GWConnectionId* id) {
    // Only the first two values are passed. Without an async record the call returns the final
    // result.
    return BeginConnectToGateway(Describe().index, 2, values_, id, nullptr);
  }

  static GWChannelId OpenChannel(GWConnectionId id) {
    const uint16_t address = SysSockHtons(1);
    GWChannelId channel = 0;
    // An ASSERT cannot be used in a function that returns a value, so after a failure the test
    // goes on with channel 0.
    EXPECT_EQ(BeginOpenChannel(id, &address, 1, {kBufferSize}, &channel, nullptr, nullptr, nullptr),
              ERR_OK);
    return channel;
  }

  // Whether so many bytes come back from the controller as they were sent.
  static bool Echo(GWConnectionId id, GWChannelId channel, uint32_t size, uint8_t fill = 0x5A) {
    // A header of 20 bytes, whose size field at offset 12 is filled in next; the payload follows
    // at offset 20.
    ByteVector request = test::Hex("55cd 1000 7000 0100 00000000 00000000 00000000");
    std::memcpy(&request[12], &size, sizeof size);
    request.resize(request.size() + size, fill);
    ByteVector reply(request.size());
    GWReplyBuffer buffer{reply.data(), static_cast<uint32_t>(reply.size())};
    // The payload is compared from the end of the reply, whatever the length of the header before
    // it. The check of buffer.size comes first, as the subtraction would wrap on a shorter reply.
    return BeginSendRequest(id, channel, request.data(), request.size(), &buffer, nullptr) == 0 &&
           buffer.size >= size && std::memcmp(&reply[buffer.size - size], &request[20], size) == 0;
  }

  // From here on only the select thread can move a connection.
  static void StopTheCycle() { CMExitLoop(0); }

  // 16 MiB, offered by the controller and asked for by OpenChannel, leaves room for the echo of 8
  // MiB.
  static constexpr uint32_t kBufferSize = 16 << 20;
  peers::v3::Controller plc_{{}, {.buffer_size = kBufferSize}};
  peers::v3::TcpGateway gateway_{plc_};
  uint16_t port_ = gateway_.port();
  // Parameter 1 is the port and 0 the address, deliberately not in the order of the driver's list.
  // The third entry has an id the driver does not know.
  CommDriverParamValue values_[3] = {{1, 20, &port_}, {0, 29, "localhost"}, {2, 1, &port_}};
  // Declared last, so that it stops while the gateway still runs. It is optional because some
  // tests restart it.
  std::optional<test::ScopedRuntime> runtime_{std::in_place};
};

TEST(TcpDriverSettings, TheDefaultPortMustBeAPort) {
  // Each pair is the setting and the port that results. 0 and 65535 are kept, while 65536 and -1
  // do not fit 16 bits and give way to 1217 with a log entry.
  for (const auto& [setting, port] : {std::pair{0, 0}, {65535, 65535}, {65536, 1217}, {-1, 1217}}) {
    const test::ScopedRuntime runtime(Format("[CmpGwClientCommDrvTcp]\nDefaultPort=%d\n", setting));
    EXPECT_EQ(Describe().text, Format("B1 5 IP-Address=localhost Port=%d", port));
    EXPECT_EQ(test::Logged(Format("Invalid port number %d in config file.", setting)),
              setting != port);
  }
}

TEST_F(TcpDriver, RefusesBadParametersAndReportsAFailedConnect) {
  const CommDriverParamValue twice[] = {values_[0], values_[0]};
  const CommDriverParamValue swapped[] = {{0, 20, &port_}, {1, 29, "localhost"}};
  Word socket = 0;
  // In turn: one value too few, one too many, an unknown id, the same id twice, and both ids with
  // each other's types.
  for (const CommDriverParamValues values : {CommDriverParamValues{1, values_},
                                             {3, values_},
                                             {2, values_ + 1},
                                             {2, twice},
                                             {2, swapped}}) {
    EXPECT_EQ(kOps.BeginConnect(&values, &socket, nullptr), ERR_PARAMETER);
  }
  GWConnectionId id = 0;
  // Nobody listens on the port any more, so the connect is refused.
  gateway_.Stop();
  EXPECT_EQ(Connect(&id), ERR_CONNECT_FAILED);
  values_[1].value = "";
  EXPECT_EQ(Connect(&id), ERR_FAILED);
}

TEST_F(TcpDriver, HoldsTwentyConnectsAndClosesASocketThatThePeerEnded) {
  const CommDriverParamValues values{2, values_};
  std::array<GWClientAsyncInfo, 21> connects{};
  for (GWClientAsyncInfo& connect : connects) {
    // Twenty connects may be under way at once; the last of the 21 finds no entry.
    EXPECT_EQ(kOps.BeginConnect(&values, nullptr, &connect),
              &connect != &connects.back() ? ERR_PENDING : ERR_NO_FREE_ENTRY);
  }
  Word socket = 0;
  ASSERT_EQ(kOps.EndConnect(&connects[19], &socket), ERR_OK);
  // The first EndConnect used up the entry, so the same record is not valid a second time.
  EXPECT_EQ(kOps.EndConnect(&connects[19], &socket), ERR_PARAMETER);
  ASSERT_EQ(kOps.BeginConnect(&values, &socket, nullptr), ERR_OK);

  char byte = 0;
  CommDriverBuffer buffer{&byte};
  EXPECT_EQ(kOps.CommDrvReceive(socket, &buffer, 1), ERR_PENDING);
  gateway_.Stop();
  // The end of the peer takes a moment to arrive, and until then a receive is merely pending.
  EXPECT_TRUE(Eventually([&] { return kOps.CommDrvReceive(socket, &buffer, 1) == 257; }));
  // The receive that returned 257 has already closed the socket, so the handle no longer names
  // one.
  EXPECT_EQ(SysSockClose(reinterpret_cast<Handle>(socket)), ERR_SOCK_NOT_A_SOCKET);
}

TEST_F(TcpDriver, RequestsOfAnySizeAndALostConnectionNeedNoCycle) {
  std::array<GWConnectionId, 4> ids{};
  for (GWConnectionId& id : ids) ASSERT_EQ(Connect(&id), ERR_OK);
  // The connections are made before this; all that follows has to work without the cycle.
  StopTheCycle();

  std::vector<std::jthread> callers;
  for (const GWConnectionId id : ids) {
    const GWChannelId channel = OpenChannel(id);
    // The longer replies end just before, at and just behind the end of the client's first read.
    for (const uint32_t size : {4, 8192 - 40}) {
      // Two callers share each channel, one with payloads of 4, 8 and 12 bytes, the other with
      // 8152, 8156 and 8160. The fill changes with every round, so a reply left from the round
      // before is noticed.
      callers.emplace_back([=] {
        for (uint8_t i = 0; i < 50; ++i) EXPECT_TRUE(Echo(id, channel, size + 4 * (i % 3), i));
      });
    }
  }
  // Destroying the threads joins them, so the large echo has its connection to itself.
  callers.clear();
  // More than the socket takes at once.
  const GWChannelId channel = OpenChannel(ids[0]);
  EXPECT_TRUE(Echo(ids[0], channel, 8 << 20));

  gateway_.faults().Add({.fault = peers::Fault::kHangUp});
  EXPECT_FALSE(Echo(ids[0], channel, 4));
  // The hang-up already removed the connection, so there is nothing left to disconnect.
  EXPECT_EQ(DisconnectFromGateway(ids[0]), ERR_NO_CONNECTION);
}

TEST_F(TcpDriver, MoreConnectionsThanASelectTakesAreServedByTheCycle) {
  std::array<GWConnectionId, 66> ids{};
  for (GWConnectionId& id : ids) ASSERT_EQ(Connect(&id), ERR_OK);
  // The first and the last connection stand for both sides of the select's limit. The cycle keeps
  // running here, as this test depends on it.
  for (const GWConnectionId id : {ids.front(), ids.back()})
    EXPECT_TRUE(Echo(id, OpenChannel(id), 4));
}

TEST_F(TcpDriver, WorksWhileAnotherHoldsTheSignallingPort) {
  // The runtime has to let go of the port before the other listener can take it, and must find it
  // taken when it starts again.
  runtime_.reset();
  const peers::TcpListener other([](peers::Stream&) {}, kSignallingPort);
  runtime_.emplace();
  GWConnectionId id = 0;
  ASSERT_EQ(Connect(&id), ERR_OK);
  StopTheCycle();
  const GWChannelId channel = OpenChannel(id);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Echo(id, channel, 4));
  // The driver must not take the foreign listener for its own and connect to it.
  EXPECT_EQ(other.accepted(), 0);
}

TEST_F(TcpDriver, StrangersOnTheSignallingPortAreTurnedAway) {
  const Socket listener = ListenForSignals();
  SocketAddress address;
  ASSERT_EQ(GetLocalAddress(listener.handle(), &address), ERR_OK);
  const Socket silent(platform::kStreamSocket, nullptr);
  const Socket wrong(platform::kStreamSocket, nullptr);
  // Both strangers connect before the real sender and so are ahead of it in the queue. One says
  // nothing and the other sends 17 wrong bytes; the accept has to pass over both.
  ASSERT_EQ(silent.Connect(address), ERR_OK);
  ASSERT_EQ(wrong.Connect(address), ERR_OK);
  SysSockSend(wrong.handle(), "0123456789abcdef?", 17, 0, nullptr);

  const Socket sender = ConnectSignalSender(listener);
  const Socket receiver = AcceptSignalReceiver(listener.handle());
  SysSockSend(sender.handle(), "r", 1, 0, nullptr);
  char letter = 0;
  SysSockRecv(receiver.handle(), &letter, 1, 0, nullptr);
  // The letter proves that the accepted socket is the other end of this sender.
  EXPECT_EQ(letter, 'r');
}

TEST_F(TcpDriver, AStopEndsEveryWaitAndLeavesNothing) {
  runtime_.reset();
  // Counted without a runtime but with the gateway up, since both live in this process.
  const int descriptors = test::DescriptorCount();
  const int threads = test::ThreadCount();
  runtime_.emplace();
  GWConnectionId id = 0;
  ASSERT_EQ(Connect(&id), ERR_OK);
  const GWChannelId channel = OpenChannel(id);
  gateway_.faults().Add({.fault = peers::Fault::kSilence});
  auto echoed = std::async([&] { return Echo(id, channel, 4); });
  // The request has to be on its way before the stop, or no wait would be there to end.
  ASSERT_TRUE(Eventually([&] { return gateway_.faults().fired() == 1; }));
  GWClientAsyncInfo connecting{};
  EXPECT_EQ(BeginConnectToGateway(Describe().index, 2, values_, nullptr, &connecting), ERR_PENDING);

  // Has to end both the request without a reply and the connect nobody concluded. If the wait went
  // on, get() below would hang.
  runtime_.reset();
  EXPECT_FALSE(echoed.get());
  // The gateway's ends of the connections count too and may close a little later, so the counts
  // are polled.
  EXPECT_TRUE(Eventually([&] { return test::DescriptorCount() <= descriptors; }));
  EXPECT_TRUE(Eventually([&] { return test::ThreadCount() <= threads; }));
}

}  // namespace
}  // namespace obrinda::gwtcp
