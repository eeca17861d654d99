#include <netdb.h>

#include <future>

#include "components/syssocket/socket.h"
#include "platform/clock.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using enum platform::SocketLevel;
using enum platform::SocketOption;
using enum platform::SocketType;
using platform::kForever;
using platform::TickCount;

constexpr uint32_t kLongEnough = 60000;

class Sockets : public testing::Test {
 protected:
  // On a loopback port that the system chooses.
  static Socket Bound(platform::SocketType type, SocketAddress* address) {
    Socket socket(type, nullptr);
    EXPECT_EQ(socket.Bind({.address = SysSockHtonl(0x7F000001)}), ERR_OK);
    EXPECT_EQ(GetLocalAddress(socket.handle(), address), ERR_OK);
    return socket;
  }

  void ConnectPair() {
    SocketAddress address;
    const Socket listener = Bound(kStreamSocket, &address);
    ASSERT_EQ(SysSockListen(listener.handle(), 1), ERR_OK);
    client_ = Socket(kStreamSocket, nullptr);
    ASSERT_EQ(client_.Connect(address), ERR_OK);
    int32_t size = 0;
    server_ = Socket(SysSockAccept(listener.handle(), &address, &size, &result_));
    ASSERT_EQ(result_, ERR_OK);
    EXPECT_EQ(IpAddressText(address.address), "127.0.0.1");
  }

  test::ScopedRuntime runtime_;
  Socket client_;
  Socket server_;
  ResultCode result_ = -1;
  char buffer_[16] = {};
};

TEST_F(Sockets, AStreamCarriesBytesAndReportsItsEnd) {
  ConnectPair();
  ASSERT_EQ(server_.SetNonBlocking(), ERR_OK);
  EXPECT_EQ(SysSockRecv(server_.handle(), buffer_, 16, 0, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_WOULD_BLOCK);

  EXPECT_EQ(SysSockSend(client_.handle(), "abc", 3, 0, &result_), 3);
  ASSERT_EQ(AwaitReadable(server_.handle(), kLongEnough), ERR_OK);
  EXPECT_EQ(SysSockRecv(server_.handle(), buffer_, 16, 0, &result_), 3);
  EXPECT_STREQ(buffer_, "abc");

  client_ = {};
  ASSERT_EQ(AwaitReadable(server_.handle(), kLongEnough), ERR_OK);
  EXPECT_EQ(SysSockRecv(server_.handle(), buffer_, 16, 0, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_CLOSED);
  // An error, and no signal.
  EXPECT_TRUE(
      test::Eventually([&] { return SysSockSend(server_.handle(), "x", 1, 0, nullptr) == 0; }));
}

TEST_F(Sockets, ASendToAPeerThatResetTheConnectionReportsItLost) {
  ConnectPair();
  // On, for no time: the close resets the connection.
  ASSERT_EQ(server_.SetOption(kLevelSocket, kOptionLinger, 1), ERR_OK);
  server_ = {};
  EXPECT_TRUE(
      test::Eventually([&] { return SysSockSend(client_.handle(), "x", 1, 0, &result_) == 0; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(result_, ERR_SOCK_CLOSED) << i;
    EXPECT_EQ(SysSockSend(client_.handle(), "x", 1, 0, &result_), 0);
  }
  EXPECT_EQ(result_, ERR_SOCK_CLOSED);

  // Only a shutdown of its own makes the socket one that was shut down.
  ConnectPair();
  ASSERT_EQ(SysSockShutdown(client_.handle(), 1), ERR_OK);
  EXPECT_EQ(SysSockSend(client_.handle(), "x", 1, 0, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_SHUT_DOWN);
}

TEST_F(Sockets, ABlockingReceiveEndsAtTheSocketsTimeOut) {
  ConnectPair();
  ASSERT_EQ(server_.SetOption(kLevelSocket, kOptionReceiveTimeout, 20), ERR_OK);
  EXPECT_EQ(SysSockRecv(server_.handle(), buffer_, 16, 0, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_TIMEOUT);
}

TEST_F(Sockets, SelectKeepsTheReadyOnesAndTimesOutWithNone) {
  ConnectPair();
  SocketSet read;
  SocketSet write;
  int32_t ready = -1;
  SysSockFdInit(server_.handle(), &read);
  const SocketTimeout brief{.microseconds = 30000};
  const uint32_t start = TickCount();
  EXPECT_EQ(SysSockSelect(0, &read, nullptr, nullptr, &brief, &ready), ERR_SOCK_TIMEOUT);
  EXPECT_GE(TickCount() - start, 29u);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(read.count, 0u);

  SysSockSend(client_.handle(), "x", 1, 0, nullptr);
  ASSERT_EQ(AwaitReadable(server_.handle(), kLongEnough), ERR_OK);
  SysSockFdInit(client_.handle(), &read);
  SysSockFdInit(server_.handle(), &read);
  SysSockFdInit(client_.handle(), &write);
  EXPECT_EQ(SysSockSelect(0, &read, &write, nullptr, nullptr, &ready), ERR_OK);
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(SysSockFdIsset(client_.handle(), &read), 0);
  EXPECT_EQ(SysSockFdIsset(server_.handle(), &read), 1);
  EXPECT_EQ(SysSockFdIsset(client_.handle(), &write), 1);

  for (int i = 0; i < 70; ++i) SysSockFdInit(client_.handle(), &read);
  EXPECT_EQ(read.count, 64u);
}

TEST_F(Sockets, AFailedConnectShowsInTheErrorSetAlone) {
  SocketAddress nobody;
  const Socket deaf = Bound(kStreamSocket, &nobody);
  const Socket socket(kStreamSocket, nullptr);
  socket.SetNonBlocking();
  ASSERT_EQ(socket.Connect(nobody), ERR_SOCK_WOULD_BLOCK);
  EXPECT_EQ(AwaitConnected(socket.handle(), kLongEnough), ERR_SOCK_CONNECTION_REFUSED);
  EXPECT_EQ(AwaitWritable(socket.handle(), 10), ERR_SOCK_TIMEOUT);
  EXPECT_EQ(Socket(kStreamSocket, nullptr).Connect(nobody), ERR_SOCK_CONNECTION_REFUSED);
}

TEST_F(Sockets, ClosingEndsTheWaitsOfOthersAndTheHandleStaysDead) {
  SocketAddress address;
  const Handle listener = Bound(kStreamSocket, &address).Release();
  const Handle datagrams = Bound(kDatagramSocket, &address).Release();
  SysSockListen(listener, 1);
  auto accepting = std::async([&] {
    int32_t size = 0;
    SysSockAccept(listener, &address, &size, &result_);
  });
  auto waiting = std::async([&] { return AwaitReadable(datagrams, kForever); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  EXPECT_EQ(SysSockClose(listener), ERR_OK);
  EXPECT_EQ(SysSockClose(datagrams), ERR_OK);
  accepting.get();
  waiting.get();
  EXPECT_EQ(result_, ERR_SOCK_NOT_A_SOCKET);

  const Socket next(kStreamSocket, nullptr);
  EXPECT_EQ(SysSockClose(listener), ERR_SOCK_NOT_A_SOCKET);
  EXPECT_EQ(next.SetNonBlocking(), ERR_OK);
}

TEST_F(Sockets, DatagramsNameTheirSenderAndOneTooLongIsRefused) {
  SocketAddress address;
  const Socket receiver = Bound(kDatagramSocket, &address);
  const Socket sender(SysSockCreateUdp(0, 4711, nullptr));
  EXPECT_EQ(SysSockCreateUdp(0, 4711, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_FAILED);
  EXPECT_EQ(SysSockGetRecvSizeUdp(receiver.handle(), 10, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_TIMEOUT);
  for (const int32_t size : {5, 5, 5, 0}) {
    SysSockSendToUdp(sender.handle(), address.port, "127.0.0.1", "hello", size, &result_);
    ASSERT_EQ(result_, ERR_OK);
  }
  EXPECT_EQ(SysSockGetRecvSizeUdp(receiver.handle(), kLongEnough, nullptr), 5);

  UdpPeerInfo peer{.port = 1};
  const Handle from = receiver.handle();
  EXPECT_EQ(test::CallWrapper("syssockrecvfromudp", from, +buffer_, 16, &peer, &result_), 5u);
  EXPECT_STREQ(peer.text, "127.0.0.1");
  EXPECT_EQ(peer.port, 1);
  EXPECT_EQ(test::CallWrapper("syssockrecvfromudp2", from, +buffer_, 16, &peer, &result_), 5u);
  EXPECT_EQ(SysSockNtohs(peer.port), 4711);
  EXPECT_EQ(SysSockRecvFromUdp(from, buffer_, 4, &peer, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_MESSAGE_TOO_LONG);
  EXPECT_EQ(SysSockRecvFromUdp(from, buffer_, 16, &peer, &result_), 0);
  EXPECT_EQ(result_, ERR_SOCK_CLOSED);
}

TEST_F(Sockets, OptionsAreTranslatedAndNarrowValuesWidened) {
  const Socket socket(kStreamSocket, nullptr);
  const auto round_trip = [&](int32_t level, int32_t option, uint32_t value, int32_t size) {
    EXPECT_EQ(SysSockSetOption(socket.handle(), level, option, &value, size), ERR_OK);
    value = 0;
    size = sizeof value;
    EXPECT_EQ(SysSockGetOption(socket.handle(), level, option, &value, &size), ERR_OK);
    return value;
  };
  EXPECT_EQ(round_trip(kLevelTcp, kOptionNoDelay, 1, 1), 1u);
  EXPECT_EQ(round_trip(kLevelSocket, kOptionKeepAlive, 0xFF00, 1), 0u);
  EXPECT_EQ(round_trip(kLevelSocket, kOptionLinger, 0x00070001, 4), 0x00070001u);
  EXPECT_EQ(socket.SetOption(kLevelSocket, kOptionUseLoopback), ERR_FAILED);
  EXPECT_EQ(SysSockCreate(23, kStreamSocket, 0, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_SOCK_FAMILY_NOT_SUPPORTED);
}

TEST_F(Sockets, AddressesAreParsedPrintedAndLookedUp) {
  uint32_t address = 0;
  for (const char* bad : {"", "1.2.3.256", "host", "255.255.255.255"}) {
    EXPECT_EQ(SysSockInetAddr(bad, &address), ERR_FAILED) << bad;
    EXPECT_EQ(address, kNoIpAddress);
  }
  ASSERT_EQ(SysSockInetAddr("192.168.100.200", &address), ERR_OK);
  EXPECT_EQ(SysSockNtohl(address), 0xC0A864C8u);
  EXPECT_EQ(SysSockInetNtoa(&address, buffer_, 8), ERR_OK);
  EXPECT_STREQ(buffer_, "192.168");

  char own_name[256];
  HostEntry entry;
  ASSERT_EQ(SysSockGetHostName(own_name, sizeof own_name), ERR_OK);
  ASSERT_EQ(SysSockGetHostByName(own_name, &entry), ERR_OK);
  EXPECT_EQ(IpAddressText(*entry.addresses[0]), "127.0.0.1");
  EXPECT_EQ(entry.addresses[1], nullptr);

  // The names are those of the host table, not the caller's.
  hostent table_entry{};
  hostent* found = nullptr;
  char table_buffer[4096];
  int error = 0;
  ASSERT_EQ(
      gethostbyname_r("LOCALHOST", &table_entry, table_buffer, sizeof table_buffer, &found, &error),
      0);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SysSockGetHostByName("LOCALHOST", &entry), ERR_OK);
  EXPECT_STREQ(entry.name, found->h_name);
  EXPECT_STRNE(entry.name, "LOCALHOST");
  size_t alias = 0;
  for (; found->h_aliases[alias] != nullptr; ++alias) {
    EXPECT_STREQ(entry.aliases[alias], found->h_aliases[alias]);
  }
  EXPECT_EQ(entry.aliases[alias], nullptr);
  EXPECT_EQ(IpAddressText(*entry.addresses[0]), "127.0.0.1");
  EXPECT_EQ(SysSockGetSubnetMask("127.0.0.1", buffer_, 16), ERR_OK);
  EXPECT_STREQ(buffer_, "255.0.0.0");
  EXPECT_EQ(SysSockGetSubnetMask("10.9.8.7", buffer_, 16), ERR_FAILED);
}

TEST(SocketLayer, RefusesOutsideTheRuntimeAndClosesWhatWasLeftOpen) {
  const int before = test::DescriptorCount();
  {
    const test::ScopedRuntime runtime;
    EXPECT_TRUE(IsValid(Socket(kStreamSocket, nullptr).Release()));
  }
  ResultCode result = ERR_OK;
  EXPECT_FALSE(Socket(kStreamSocket, &result));
  EXPECT_EQ(result, ERR_SOCK_NOT_INITIALISED);
  EXPECT_EQ(test::DescriptorCount(), before);
}

}  // namespace
}  // namespace obrinda
