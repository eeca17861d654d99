// The gateway client against a scripted driver, with the wire's bytes worked out by hand.
#include "components/cmpgwclient/cmpgwclient.h"

#include <future>
#include <optional>

#include <gmock/gmock.h>

#include "components/cm/cm.h"
#include "components/cmpgwclient/protocol.h"
#include "components/sysevent/sysevent.h"
#include "platform/clock.h"
#include "support/byte_writer.h"
#include "support/text.h"
#include "tests/components/cmpgwclient/scripted_driver.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Eventually;
using test::Hex;
using testing::ElementsAre;
using testing::IsEmpty;
using Link = test::ScriptedDriver::Link;

enum Kind : uint16_t { kFinal = 1, kPartial = 2, kProgress = 3 };

ByteVector operator+(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ByteVector U32(uint32_t value) {
  ByteVector bytes;
  ByteWriter(&bytes).U32(value);
  return bytes;
}

ByteVector Zeros(size_t count) { return ByteVector(count); }

ByteVector Request(const char* command, const GWClientAsyncInfo& async, const ByteVector& payload) {
  return Hex("6b6a77b6") + Hex(command) + U32(async.request_id) + U32(payload.size()) + payload;
}

ByteVector Reply(const GWClientAsyncInfo& async, const ByteVector& payload = {},
                 uint16_t result = 0, uint16_t kind = kFinal) {
  return Hex("deadbeef") + U32(async.request_id) + U32(kind | result << 16) + U32(payload.size()) +
         payload;
}

// "0102.0304" below "0506", named "A", of the device "Bc" and in the longer layout the vendor "V".
const ByteVector kAddresses = Hex("0200 01020304") + Zeros(26) + Hex("0100 0506") + Zeros(28);
const ByteVector kNode =
    Hex("5e000000 01000000") + kAddresses + Hex("02000000 01000000 02000000 41000000 420063000000");
const ByteVector kNode2 = Hex("6e000000 01000000") + kAddresses +
                          Hex("03000000 02000000 04000000 01000000 02000000 01000000") +
                          Hex("41000000 420063000000 56000000");

ByteVector Patched(ByteVector bytes, size_t offset, const char* digits) {
  std::ranges::copy(Hex(digits), bytes.begin() + offset);
  return bytes;
}

std::vector<std::string> g_nodes;

void NoteNode2(Word, const uint16_t* address, uint16_t count, const uint16_t* parent,
               uint16_t parent_count, uint32_t info1, uint32_t info3, uint32_t info2,
               uint32_t info4, const char16_t* node, const char16_t* device,
               const char16_t* vendor) {
  EXPECT_THAT(AsBytes(address, 2 * count), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(AsBytes(parent, 2 * parent_count), ElementsAre(5, 6));
  g_nodes.push_back(Format("%u%u%u%u %s/%s/%s", info1, info2, info3, info4, Narrow(node).c_str(),
                           Narrow(device).c_str(), Narrow(vendor).c_str()));
}

void NoteNode(Word disconnect, const uint16_t* address, uint16_t count, const uint16_t* parent,
              uint16_t parent_count, uint32_t info1, uint32_t info2, const char16_t* node,
              const char16_t* device) {
  NoteNode2(0, address, count, parent, parent_count, info1, 9, info2, 9, node, device, u"-");
  if (disconnect == 0) return;
  EXPECT_EQ(BeginCloseChannel(disconnect, 1, nullptr), ERR_FAILED) << "a wait that can't end";
  EXPECT_EQ(DisconnectFromGateway(disconnect), ERR_OK);
}

class GatewayClient : public testing::Test {
 protected:
  GatewayClient() {
    g_nodes.clear();
    EXPECT_EQ(driver_.Register(), ERR_OK);
  }

  GWClientAsyncInfo BeginConnect() {
    GWClientAsyncInfo async{};
    EXPECT_EQ(BeginConnectToGateway(driver_.index, 0, nullptr, nullptr, &async), ERR_PENDING);
    link_ = driver_.last_link();
    return async;
  }

  void Connect(const char* version = "0100 0000") {
    const GWClientAsyncInfo async = BeginConnect();
    EXPECT_EQ(Sent(), Request("0100 0100", async, Hex("01000000")));
    Feed(Reply(async, Hex(version)));
    EXPECT_EQ(Sent(), Request("0100 0200", async, {}));
    Feed(Reply(async, Hex("ff"), /*result=*/1));
    EXPECT_EQ(EndConnectToGateway(&async, &id_), ERR_OK);
  }

  GWClientAsyncInfo BeginSend(GWClientAsyncInfo async = {}) {
    EXPECT_EQ(BeginSendRequest(id_, 7, "abc", 3, nullptr, &async), ERR_PENDING);
    return async;
  }

  // The reply as text, or the error.
  static std::string EndSend(const GWClientAsyncInfo& async) {
    std::string text(100'000, 0);
    GWReplyBuffer buffer{text.data(), static_cast<uint32_t>(text.size())};
    const ResultCode result = EndSendRequest(&async, &buffer);
    return result == ERR_OK ? text.substr(0, buffer.size) : Format("error %d", result);
  }

  static std::string Status(const GWClientAsyncInfo& async) {
    uint16_t status = 1;
    uint8_t scale = 9;
    uint32_t done = 1;
    uint32_t total = 1;
    const ResultCode result = GetRequestStatus(&async, &status, &scale, &done, &total);
    return Format("%d: %u %u %u/%d", result, status, scale, done, static_cast<int32_t>(total));
  }

  static bool Ended(const GWClientAsyncInfo& async) {
    return SysEventWait(async.event, 0) == ERR_OK;
  }
  static void Poll() { CMCallHook(CH_CYCLIC, 0, 0, false); }
  void Feed(const ByteVector& bytes) { driver_.Feed(link_, bytes); }
  ByteVector Sent() { return driver_.TakeSent(link_); }
  void SetRoom(size_t room) {
    driver_.With(link_, [room](Link& link) { link.room = room; });
    GWClientConnectionReady(driver_.index, link_, kReadyToSend);
  }

  test::ScriptedDriver driver_;
  std::optional<test::ScopedRuntime> runtime_{std::in_place};
  Word link_ = 0;
  GWConnectionId id_ = 0;
};

TEST_F(GatewayClient, HoldsFiveDriversAndEnumeratesThem) {
  while (driver_.index < 4) ASSERT_EQ(driver_.Register(), ERR_OK);
  EXPECT_EQ(driver_.Register(), ERR_FAILED);
  EXPECT_TRUE(test::Logged("GWCLIENT: Cannot register more then 5 communication drivers"));

  const auto note = [](Word seen, uint32_t index, const uint8_t*, const char16_t* name,
                       const CommDriverParamList*, int8_t last, uint32_t word) {
    *reinterpret_cast<std::string*>(seen) += Format("%u:%d ", index, last);
    if (last != 0) *reinterpret_cast<std::string*>(seen) += Narrow(name) + std::to_string(word);
  };
  std::string seen;
  EXPECT_EQ(EnumCommDrivers2(note, reinterpret_cast<Word>(&seen)), 5);
  EXPECT_EQ(seen, "0:0 1:0 2:0 3:0 4:1 Scripted7");
  EXPECT_EQ(test::Lookup<decltype(EnumCommDrivers)>("GWClientEnumCommDrivers")(nullptr), ERR_OK);
}

TEST_F(GatewayClient, AFailedHandshakeClosesTheConnectionOnce) {
  for (const char* version : {"0000 0200", "0100 6300"}) Connect(version);
  const std::tuple<const char*, uint16_t, ResultCode> cases[] = {
      {"0000 0100", 0, 4}, {"0200 0000", 0, 4}, {"0100 0000 0000", 0, 449}, {"0100 0000", 25, 25}};
  for (const auto& [payload, result, expected] : cases) {
    const GWClientAsyncInfo async = BeginConnect();
    Feed(Reply(async, Hex(payload), result));
    EXPECT_EQ(EndConnectToGateway(&async, &id_), expected) << payload;
    EXPECT_EQ(driver_.Closes(link_), 1);
  }
  runtime_.reset();
  for (Word link = 0; link <= link_; ++link) EXPECT_EQ(driver_.Closes(link), 1);
}

TEST_F(GatewayClient, PassesOnTheDriversErrorsAndCollectsAConnectThatWasCalledOff) {
  EXPECT_EQ(BeginConnectToGateway(driver_.index + 1, 0, nullptr, &id_, nullptr), ERR_PARAMETER);
  driver_.begin_result = ERR_NO_FREE_ENTRY;
  EXPECT_EQ(BeginConnectToGateway(driver_.index, 0, nullptr, &id_, nullptr), ERR_NO_FREE_ENTRY);

  driver_.begin_result = ERR_PENDING;
  driver_.end_result = ERR_CONNECT_FAILED;
  GWClientAsyncInfo async = BeginConnect();
  driver_.completion.callback(&driver_.completion);
  EXPECT_EQ(EndConnectToGateway(&async, &id_), ERR_CONNECT_FAILED);
  EXPECT_EQ(driver_.Closes(link_), 0);

  driver_.end_result = ERR_OK;
  ASSERT_EQ(gw::BeginConnect(1000, driver_.index, {}, &id_, &async), ERR_PENDING);
  platform::AdvanceTicks(1000);
  EXPECT_EQ(EndConnectToGateway(&async, &id_), ERR_TIMEOUT);
  driver_.completion.callback(&driver_.completion);
  EXPECT_EQ(driver_.Closes(driver_.last_link()), 1);
  EXPECT_TRUE(test::Logged("GWClient DLL: ConnectCallback called with non existent request"));
}

// Still in the ring, the connect is no stranger: only its connection is gone, with the driver's.
TEST_F(GatewayClient, ADriverMayEndAConnectWhoseConnectionWasDropped) {
  driver_.begin_result = ERR_PENDING;
  GWClientAsyncInfo async{};
  ASSERT_EQ(gw::BeginConnect(platform::kForever, driver_.index, {}, &id_, &async), ERR_PENDING);
  ASSERT_EQ(DisconnectFromGateway(id_), ERR_OK);
  driver_.completion.callback(&driver_.completion);
  EXPECT_EQ(driver_.Closes(driver_.last_link()), 1);
  EXPECT_FALSE(test::Logged("GWClient DLL: ConnectCallback called with non existent request"));
  EXPECT_EQ(EndConnectToGateway(&async, &id_), ERR_CONNECTION_CLOSED);
}

TEST_F(GatewayClient, OpensAChannelInTheLayoutOfTheGatewaysVersion) {
  const uint16_t words[16] = {0x0201, 0x0403};
  GWChannelParams params{.buffer_size = 0x2710};
  std::ranges::fill(params.name, u'\x4141');
  const ByteVector body =
      Hex("0200 01020304") + Zeros(26) + Hex("10270000") + ByteVector(40, 0x41) + Zeros(2);
  const struct {
    const char* version;
    const char* head;
    const char* reply;
    ResultCode result;
    uint8_t motorola;
  } cases[] = {{"0000 0200", "", "09000000 00100000", ERR_OK, 0},
               {"0000 0200", "", "09000000 00100000 01ffffff", 449, 7},
               {"0000 0300", "", "09000000 00100000 01ffffff", ERR_OK, 1},
               {"0000 0300", "", "09000000 00100000 01ff", 449, 7},
               {"0000 0400", "0100 0300", "09000000 00100000 01ffffff", ERR_OK, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + std::string(c.reply));
    Connect(c.version);
    GWClientAsyncInfo async{};
    EXPECT_EQ(BeginOpenChannel(id_, words, 16, params, nullptr, nullptr, nullptr, &async), 2);
    const ResultCode relative = BeginOpenChannel2(id_, {PEER_ADDRESS_RELATIVE, 3, 2, words}, params,
                                                  nullptr, nullptr, nullptr, &async);
    EXPECT_EQ(relative, *c.head != '\0' ? ERR_PENDING : 262);
    if (relative != ERR_PENDING) {
      BeginOpenChannel(id_, words, 2, params, nullptr, nullptr, nullptr, &async);
    }
    EXPECT_EQ(Sent(), Request("0300 0100", async, Hex(c.head) + body));
    Feed(Reply(async, Hex(c.reply)));
    GWChannelId channel = 0;
    uint32_t size = 0;
    uint8_t motorola = 7;
    EXPECT_EQ(EndOpenChannel(&async, &channel, &size, &motorola), c.result);
    EXPECT_EQ(motorola, c.motorola);
    EXPECT_EQ(channel + size, c.result == ERR_OK ? 0x1009u : 0u);
  }

  GWClientAsyncInfo async{};
  EXPECT_EQ(BeginCloseChannel(id_, 9, &async), ERR_PENDING);
  EXPECT_EQ(Sent(), Request("0300 0200", async, Hex("09000000")));
  Feed(Reply(async, {}, 417));
  EXPECT_EQ(EndCloseChannel(&async), 417);
}

TEST_F(GatewayClient, SendsInOneCallAndKeepsAReplyThatDoesNotFit) {
  Connect();
  driver_.With(link_, [](Link& link) { link.sends = 0; });
  const GWClientAsyncInfo async = BeginSend();
  EXPECT_EQ(Sent(), Request("0300 0300", async, Hex("07000000 03000000 616263")));
  EXPECT_EQ(driver_.With(link_, [](Link& link) { return link.sends; }), 1);
  Feed(Reply(async, Hex("787978")) + Reply(async, Hex("7a")));

  char text[2];
  GWReplyBuffer buffer{text, sizeof text};
  EXPECT_EQ(EndCloseChannel(&async), ERR_PARAMETER);
  EXPECT_EQ(EndSendRequest(&async, &buffer), ERR_BUFFER_SIZE);
  EXPECT_EQ(buffer.size, 3u);
  EXPECT_EQ(EndSend(async), "xyx");
  EXPECT_EQ(EndSend(async), "error 2");
  EXPECT_EQ(Status(async), "2: 0 9 0/-1");

  buffer.size = sizeof text;
  auto result = std::async([&] { return BeginSendRequest(id_, 7, "", 0, &buffer, nullptr); });
  ByteVector sent;
  ASSERT_TRUE(Eventually([&] { return !(sent = Sent()).empty(); }));
  const GWClientAsyncInfo waiting{.request_id = Load<uint32_t>(&sent[8])};
  Feed(Reply(waiting, Hex("010203")));
  EXPECT_EQ(result.get(), ERR_BUFFER_SIZE);
  EXPECT_EQ(buffer.size, 3u);
  EXPECT_EQ(EndSend(waiting), "error 2");
}

TEST_F(GatewayClient, QueuesBehindABlockedMessageAndReportsProgress) {
  Connect();
  SetRoom(20);
  const GWClientAsyncInfo first = BeginSend();
  const GWClientAsyncInfo second = BeginSend();
  EXPECT_EQ(Status(first), "0: 32 0 20/27");
  EXPECT_EQ(Status(second), "0: 32 0 0/-1");
  Feed(Reply(second, Hex("21")));
  EXPECT_FALSE(Ended(second)) << "answered before it was asked";

  SetRoom(SIZE_MAX);
  const ByteVector payload = Hex("07000000 03000000 616263");
  EXPECT_EQ(Sent(), Request("0300 0300", first, payload) + Request("0300 0300", second, payload));
  EXPECT_EQ(Status(second), "0: 34 0 0/-1");
  Feed(Reply(first, Hex("05000000 08000000 2300 02 00"), 0, kProgress));
  EXPECT_EQ(Status(first), "0: 35 2 5/8");
  Feed(Reply(first, Hex("05000000"), 0, kProgress));
  EXPECT_FALSE(Ended(first));

  const ByteVector replies = Reply(second, ByteVector(50'000, 'x')) + Reply(first);
  for (size_t i = 0; i < 20; ++i) Feed({replies[i]});
  EXPECT_EQ(Status(second), "0: 33 0 20/50016");
  Feed({replies.begin() + 20, replies.end()});
  EXPECT_EQ(EndSend(second), std::string(50'000, 'x'));
  EXPECT_EQ(EndSend(first), "");

  const auto large = gw::GWRequestStatus::Counted(GW_STATUS_RECEIVING, 80, 0x40000000);
  EXPECT_EQ(std::tuple(large.scale, large.done, large.total), std::tuple(3, 10, 0x08000000));
}

TEST_F(GatewayClient, GivesUpOnSilenceButNotOnProgressAndDropsStrayReplies) {
  constexpr uint32_t kPatienceMs = 1'000'000;
  Connect();
  const Word other_link = link_;
  Connect();
  gw::SetPatience(id_, kPatienceMs);
  const GWClientAsyncInfo late = BeginSend();
  for (int i = 0; i < 3; ++i) {
    platform::AdvanceTicks(kPatienceMs / 2);
    Poll();
    Feed(Reply(late, Zeros(12), 0, kProgress));
  }
  EXPECT_FALSE(Ended(late));
  platform::AdvanceTicks(kPatienceMs);
  EXPECT_EQ(EndSend(late), "error 5");

  const GWClientAsyncInfo next = BeginSend();
  Feed(Reply(late, Hex("31")));
  driver_.Feed(other_link, Reply(next, Hex("32")));
  Feed(Reply(next, Hex("33")));
  EXPECT_EQ(EndSend(next), "3");
  EXPECT_TRUE(test::Logged(Format("Received reply for unknown request id %u)", late.request_id)));
}

TEST_F(GatewayClient, KeepsAnIdleConnectionAlive) {
  Connect();
  Poll();
  EXPECT_THAT(Sent(), IsEmpty());
  platform::AdvanceTicks(10'001);
  Poll();
  Poll();
  const ByteVector sent = Sent();
  ASSERT_EQ(sent.size(), 16u);
  EXPECT_EQ(Patched(sent, 8, "00000000"), Hex("6b6a77b6 0100 1000 00000000 00000000"));
}

TEST_F(GatewayClient, EveryEndOfAConnectionEndsItsRequests) {
  const auto fail = [&] { driver_.With(link_, [](Link& link) { link.error = ERR_FAILED; }); };
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { DisconnectFromGateway(id_); }, "error 257"},
      {fail, "error 1"},
      {[&] { fail(), Feed({}); }, "error 1"},
      {[&] { Feed(Hex("00000000 00000000 0100 0000 01000008")); }, "error 449"},
      {[&] { runtime_.reset(); }, "error 257"}};
  for (const auto& [end, expected] : cases) {
    Connect();
    SetRoom(30);
    using Outcome = std::promise<std::string>;
    std::array<Outcome, 3> outcomes;  // Sent, half sent and queued.
    std::vector<std::future<std::string>> futures;
    for (Outcome& outcome : outcomes) {
      futures.push_back(outcome.get_future());
      BeginSend({reinterpret_cast<Word>(&outcome), [](GWClientAsyncInfo* async) {
                   Outcome own = std::move(*reinterpret_cast<Outcome*>(async->user_value));
                   own.set_value(EndSend(*async));
                 }});
    }
    end();
    for (auto& future : futures) EXPECT_EQ(future.get(), expected);
    EXPECT_EQ(driver_.Closes(link_), 1);
    EXPECT_EQ(BeginCloseChannel(id_, 1, nullptr), 456);
  }
  EXPECT_EQ(BeginConnectToGateway(0, 0, nullptr, &id_, nullptr), ERR_NOT_INITIALISED);
  runtime_.emplace();
  EXPECT_EQ(DisconnectFromGateway(id_), 456);
}

TEST_F(GatewayClient, ResolvesInBothLayoutsOverPartialReplies) {
  GWClientAsyncInfo async{};
  Connect("0000 0400");
  EXPECT_EQ(BeginIncrementalResolveAllNodes(id_, 0, nullptr, &async), ERR_PARAMETER);
  EXPECT_EQ(BeginIncrementalResolveAllNodes2(id_, 0, NoteNode2, &async), ERR_PENDING);
  EXPECT_EQ(Sent(), Request("0101 0100", async, Hex("00")));
  Feed(Reply(async, U32(1) + kNode, 0x10, kPartial) + Reply(async, U32(1) + kNode, 0, kPartial));
  EXPECT_TRUE(test::Logged("partial reply to NSRESOLVEALL with result=0x10 (expected ERR_OK)."));
  Feed(Reply(async, {}, 25));
  EXPECT_EQ(EndIncrementalResolveAllNodes(&async), ERR_FAILED);

  Connect();
  BeginIncrementalResolveAllNodes2(id_, 0, NoteNode2, &async);
  Feed(Reply(async, U32(1) + kNode2));
  EXPECT_EQ(EndIncrementalResolveName(&async), ERR_PARAMETER);
  EXPECT_EQ(EndIncrementalResolveAllNodes(&async), ERR_OK);

  Sent();
  BeginIncrementalResolveName(u"Ab", id_, 0, NoteNode, &async);
  EXPECT_EQ(Sent(), Request("0101 0200", async, Hex("0000 4100 6200 0000 0000")));
  Feed(Reply(async, U32(1) + kNode));
  EXPECT_EQ(EndIncrementalResolveName(&async), ERR_OK);
  EXPECT_THAT(g_nodes, ElementsAre("1200 A/Bc/", "1234 A/Bc/V", "1299 A/Bc/-"));
}

TEST_F(GatewayClient, AMalformedNodeRecordEndsTheReading) {
  Connect("0000 0400");
  const std::pair<ByteVector, size_t> cases[] = {
      {kNode, 3},
      {Patched(kNode, 0, "00000000"), 1},
      {Patched(kNode, 0, "53000000"), 1},
      {Patched(kNode, 0, "ffffffff"), 2},
      {Patched(kNode, 8, "1000"), 1},
      {Patched(kNode, 40, "1000"), 1},
      {Patched(kNode, 76, "ffffffff"), 1},
      {Patched(kNode, 80, "00000080"), 1},
  };
  for (const auto& [second, expected] : cases) {
    GWClientAsyncInfo async{};
    BeginIncrementalResolveAllNodes(id_, 0, NoteNode, &async);
    const ByteVector cut(kNode.begin(), kNode.end() - 1);
    Feed(Reply(async, U32(0xFFFFFFFF) + kNode + second + kNode + cut));
    EXPECT_EQ(EndIncrementalResolveAllNodes(&async), ERR_OK);
    EXPECT_EQ(std::exchange(g_nodes, {}).size(), expected) << testing::PrintToString(second);
  }
}

TEST_F(GatewayClient, ANodeCallbackMayCloseItsOwnConnection) {
  Connect();
  GWClientAsyncInfo async{};
  BeginIncrementalResolveName(u"A", id_, id_, NoteNode, &async);
  Feed(Reply(async, U32(2) + kNode + kNode, 0, kPartial) + Reply(async, U32(1) + kNode));
  EXPECT_EQ(EndIncrementalResolveName(&async), ERR_CONNECTION_CLOSED);
  EXPECT_EQ(g_nodes.size(), 1u);
}

}  // namespace
}  // namespace obrinda
