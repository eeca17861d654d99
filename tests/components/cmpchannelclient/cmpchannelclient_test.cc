// The channel client over the manager and the router, on a link whose other end is the test.
#include "components/cmpchannelclient/cmpchannelclient.h"

#include <thread>

#include <gmock/gmock.h>

#include "components/cmpchannelmgr/packages.h"
#include "components/cmprouter/cmprouter.h"
#include "platform/sync.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr size_t kRouterHeaderSize = 12;
constexpr uint8_t kBlock = 0x01;
constexpr uint8_t kOpen = 0xC3;
constexpr uint8_t kClose = 0xC4;

ByteVector Body(const ByteVector& meta_package) {
  return {meta_package.begin() + 8, meta_package.end()};
}

// This node is 0001, the peer 0002.
class ClientTest : public ::testing::Test {
 protected:
  void Start(const std::string& settings = "ChannelTimeoutMs=600000\n") {
    runtime_.emplace("[CmpRouter]\n0.MainNet=test\n[CmpChannelMgr]\n" + settings);
    current = this;
    const NetworkInterfaceInfo link{
        .send = Capture, .address_bits = 8, .local_address = {1, {1}}, .name = {"test"}};
    ASSERT_EQ(RouterRegisterNetworkInterface(&link, &link_), ERR_OK);
  }
  void TearDown() override { runtime_.reset(); }

  // Takes the packages of that type.
  std::vector<ByteVector> Sent(uint8_t type) {
    const Guard guard(lock_);
    return std::exchange(sent_[type], {});
  }
  void Arrive(ByteView package, std::string_view sender = "0002") {
    ByteVector packet = Hex("c5 fb 40 40 00 11 0001" + std::string(sender) + "0000");
    packet.insert(packet.end(), package.begin(), package.end());
    RouterHandleData(link_, {1, {2}}, packet.data(), packet.size());
  }
  static ByteVector Sealed(ByteVector package) {
    channel::SealMetaPackage(package);
    return package;
  }
  // `rest` follows the request id.
  static ByteVector Response(uint32_t request, std::string_view rest,
                             const std::string& version = "0101") {
    ByteVector package = Hex("83 00" + version + "00000000");
    ByteWriter(&package).U32(request).Bytes(Hex(rest));
    return Sealed(package);
  }

  uint32_t Request() {
    uint32_t request = 0;
    EXPECT_EQ(NetClientOpenChannel(peer_.AsPeer(), 10000, &request), ERR_PENDING);
    return request;
  }
  ResultCode Poll(uint32_t request) {
    return NetClientOpenChannelResult(request, &handle_, &buffer_size_, &big_endian_);
  }
  NetClientChannelHandle Open(const std::string& id = "3412",
                              const std::string& tail = "00020000") {
    const uint32_t request = Request();
    Arrive(Response(request, "0000" + id + "10270000" + tail));
    EXPECT_EQ(Poll(request), ERR_OK);
    EXPECT_EQ(NetClientRegisterAppInterface(handle_, &app_), ERR_OK);
    return handle_;
  }
  // The block may leave on the idle task.
  void Ask() {
    ASSERT_EQ(NetClientSend(handle_, "a", 1), ERR_OK);
    ASSERT_TRUE(Eventually([&] { return !Sent(kBlock).empty(); }));
  }

  const NodeAddress peer_ = NodeAddress::FromBytes(Hex("0002"));
  NetClientChannelHandle handle_ = 0;
  uint32_t buffer_size_ = 0;
  int32_t big_endian_ = -1;
  std::function<void(ByteView message)> on_message_;
  std::atomic<ResultCode> error_ = ERR_OK;
  const NetClientAppRecord record_{.context = this};
  const NetClientAppInterface app_{
      &record_,
      [](void* test, NetClientChannelHandle, const void* message, uint32_t size) -> ResultCode {
        static_cast<ClientTest*>(test)->on_message_(AsBytes(message, size));
        return ERR_OK;
      },
      [](void* test, NetClientChannelHandle, ResultCode error) -> ResultCode {
        static_cast<ClientTest*>(test)->error_ = error;
        return ERR_OK;
      }};
  std::optional<ScopedRuntime> runtime_;

 private:
  static ResultCode Capture(uint32_t, NetworkAddress, const uint8_t* packet, uint32_t size) {
    if (packet[3] != kProtocolChannel) return ERR_OK;
    const Guard guard(current->lock_);
    const uint8_t* package = packet + kRouterHeaderSize;
    current->sent_[*package].emplace_back(package, packet + size);
    return ERR_OK;
  }

  static inline ClientTest* current = nullptr;
  uint32_t link_ = 0;
  platform::Lock lock_;
  std::array<std::vector<ByteVector>, 256> sent_;
};

TEST_F(ClientTest, OpensExchangesAndCloses) {
  Start();
  EXPECT_TRUE(Logged(" Running as network client"));
  const uint32_t start = platform::TickCount();
  const uint32_t request = Request();
  EXPECT_GE(platform::TickCount() - start, 100U);
  ByteVector expected = Hex("c3 00 0101 00000000");
  ByteWriter(&expected).U32(request).Bytes(Hex("10270000 02000000"));
  EXPECT_THAT(Sent(kOpen), ElementsAre(Sealed(expected)));
  EXPECT_EQ(Poll(request), ERR_PENDING);

  const ByteVector response = Response(request, "0000 3412 00200000 01 02 0000");
  Arrive(response);
  Arrive(response);
  ASSERT_EQ(Poll(request), ERR_OK);
  EXPECT_THAT(Sent(kClose), IsEmpty()) << "the second copy did no harm";
  EXPECT_EQ(buffer_size_, 0x2000U);
  EXPECT_EQ(big_endian_, 1);
  EXPECT_EQ(Poll(request), ERR_PARAMETER);

  std::vector<ByteVector> messages;
  on_message_ = [&](ByteView message) { messages.emplace_back(message.begin(), message.end()); };
  ASSERT_EQ(NetClientRegisterAppInterface(handle_, &app_), ERR_OK);
  Ask();
  Arrive(Hex("01 81 3412 01000000 01000000 01000000 00000000 01"));
  Arrive(Hex("01 01 3512 01000000 01000000 01000000 00000000 02"));
  Arrive(Hex("01 01 3412 01000000 01000000 01000000 00000000 03"), "0003");
  Arrive(Hex("01 01 3412 01000000 01000000 01000000 00000000 04"));
  EXPECT_THAT(messages, ElementsAre(Hex("04")));
  Arrive(Hex("07 00 3412"));
  EXPECT_TRUE(Logged("L4Base-HandleL4Data: Unexpected package type 7"));

  uint16_t state = 0;
  EXPECT_EQ(NetClientGetStatus(handle_, &state, nullptr, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(NetClientCloseChannel(handle_), ERR_OK);
  EXPECT_THAT(Sent(kClose), ElementsAre(Hex("c4 00 0101 954225b0 3412 0000")));
  EXPECT_EQ(NetClientCloseChannel(handle_), ERR_FAILED);
  EXPECT_EQ(NetClientGetStatus(handle_, &state, nullptr, nullptr, nullptr), 417);
  EXPECT_EQ(NetClientRegisterAppInterface(handle_, &app_), ERR_PARAMETER);
}

TEST_F(ClientTest, WhatAResponseComesTo) {
  struct Case {
    const char* rest;
    const char* version;
    ResultCode result;
    bool refused;
  };
  Start();
  for (const Case& each :
       std::initializer_list<Case>{{"0100 0100 10270000 00020000", "0101", 391, false},
                                   {"0200 0100 10270000 00020000", "0101", 400, false},
                                   {"0300 0100 10270000 00020000", "0101", ERR_PENDING, false},
                                   {"0000 0100 11270000 00020000", "0101", 419, true},
                                   {"0000 0100 00000000 00020000", "0101", ERR_FAILED, true},
                                   {"0000 0100 10270000 00ff0000", "0101", ERR_FAILED, true},
                                   {"0000 0100 10270000", "0101", ERR_PENDING, false},
                                   {"0000 0100 10270000 00", "0001", ERR_PENDING, false},
                                   {"0000 0100 10270000", "0001", ERR_OK, false}}) {
    SCOPED_TRACE(each.rest);
    const uint32_t request = Request();
    Arrive(Response(request, each.rest, each.version));
    EXPECT_EQ(Poll(request), each.result);
    const std::vector<ByteVector> closes = Sent(kClose);
    ASSERT_THAT(closes, SizeIs(each.refused ? 1 : 0));
    for (const ByteVector& close : closes) EXPECT_EQ(Body(close), Hex("0100 0100"));
  }
  EXPECT_TRUE(Logged("greater then requested (request: 10000, assigned: 10001)"));
}

TEST_F(ClientTest, ARequestWithoutATrueAnswerIsSentThreeTimes) {
  Start();
  const uint32_t request = Request();
  ByteVector response = Response(request, "0000 3412 10270000 00020000");
  Arrive(response, "0003");
  Arrive(Response(request + 1, "0000 3412 10270000 00020000"));
  response[4] ^= 1;
  Arrive(response);
  for (const ResultCode expected : {10, 10, 418}) {
    EXPECT_THAT(Sent(kOpen), SizeIs(1));
    platform::AdvanceTicks(3000);
    EXPECT_EQ(Poll(request), expected);
  }
  EXPECT_THAT(Sent(kOpen), IsEmpty());
}

TEST_F(ClientTest, AChannelIdInUseIsRefusedAndAskedForAgain) {
  Start();
  const NetClientChannelHandle first = Open();
  const uint32_t request = Request();
  Sent(kOpen);
  Arrive(Response(request, "0000 3412 10270000 00020000"));
  EXPECT_EQ(Body(Sent(kClose).at(0)), Hex("3412 0100"));
  const auto renewed = Load<uint32_t>(Body(Sent(kOpen).at(0)).data());
  EXPECT_NE(renewed, request);
  Arrive(Response(renewed, "0000 3512 10270000 00020000"));
  EXPECT_EQ(Poll(request), ERR_OK);
  EXPECT_NE(handle_, first);
}

TEST_F(ClientTest, AChannelThatThePeerEndsKeepsItsHandleUntilItIsClosed) {
  Start();
  const NetClientChannelHandle ended = Open();
  Arrive(Sealed(Hex("84 00 0101 00000000 3412 a1")));
  EXPECT_EQ(error_, ERR_OK);
  Arrive(Sealed(Hex("84 00 0101 00000000 3412 a101")));
  EXPECT_EQ(error_, 417);
  EXPECT_EQ(Body(Sent(kClose).at(0)), Hex("3412 a101"));
  EXPECT_EQ(NetClientSend(ended, "a", 1), ERR_FAILED);

  const NetClientChannelHandle successor = Open();
  EXPECT_EQ(NetClientCloseChannel(ended), ERR_OK);
  EXPECT_THAT(Sent(kClose), IsEmpty()) << "it would end the new channel of that id";
  EXPECT_EQ(NetClientSend(successor, "a", 1), ERR_OK);

  const uint32_t uncollected = Request();
  Arrive(Response(uncollected, "0000 3512 10270000 00020000"));
  Arrive(Sealed(Hex("84 00 0101 00000000 3512 a101")));
  EXPECT_EQ(Poll(uncollected), ERR_FAILED);
}

TEST_F(ClientTest, ASilentChannelTimesOut) {
  Start("ChannelTimeoutMs=4000\n");
  EXPECT_TRUE(Logged("Invalid configuration of channel timeout. Using default of 30000ms."));
  Open();
  const uint32_t opened = platform::TickCount();
  EXPECT_TRUE(Eventually([&] {
    platform::AdvanceTicks(500);
    return error_ == 418;
  }));
  EXPECT_GE(platform::TickCount() - opened, 25000U);
  EXPECT_TRUE(Logged("Closing connection to (0002)"));
  EXPECT_EQ(Body(Sent(kClose).at(0)), Hex("3412 a201"));
}

TEST_F(ClientTest, TheSettingsAndThePeersAddressSizeShapeTheBlocks) {
  Start("WindowSize=5\nRetransmissionTimeout=500000\n");
  Open("3412", "000f0000");
  const ByteVector message(10000);
  ASSERT_EQ(NetClientSend(handle_, message.data(), message.size()), ERR_OK);
  std::vector<ByteVector> blocks;
  // The idle task may have taken over.
  ASSERT_TRUE(Eventually([&] {
    for (ByteVector& block : Sent(kBlock)) blocks.push_back(std::move(block));
    return blocks.size() >= 5;
  }));
  EXPECT_THAT(blocks, ::testing::AllOf(SizeIs(5), ::testing::Each(SizeIs(476))));
  EXPECT_EQ(NetClientCloseChannel(handle_), ERR_OK);
}

TEST_F(ClientTest, UnregisteringWaitsForARunningCallback) {
  Start();
  Open();
  platform::Event entered;
  std::atomic<bool> left = false;
  on_message_ = [&](ByteView) {
    entered.Set();
    platform::SleepMs(50);
    left = true;
  };
  Ask();
  const std::jthread driver(
      [&] { Arrive(Hex("01 01 3412 01000000 01000000 01000000 00000000 01")); });
  entered.Wait();
  EXPECT_EQ(NetClientUnregisterAppInterface(handle_, &app_), ERR_OK);
  EXPECT_TRUE(left);
}

TEST_F(ClientTest, ACallbackMayCloseItsChannel) {
  Start();
  Open();
  on_message_ = [&](ByteView) { EXPECT_EQ(NetClientCloseChannel(handle_), ERR_OK); };
  Ask();
  Arrive(Hex("01 01 3412 01000000 01000000 01000000 00000000 01"));
  EXPECT_THAT(Sent(kClose), SizeIs(1));

  runtime_.reset();
  EXPECT_EQ(NetClientSend(handle_, "a", 1), ERR_NOT_INITIALISED);
}

}  // namespace
}  // namespace obrinda::test
