#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "components/cmpblkdrvudp/link.h"
#include "tests/components/cmprouter/fake_links.h"
#include "tests/harness/isolation.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda::test {
namespace {

constexpr uint8_t kEcho = 0x80;
// Without loop detection, only the driver keeps this node from hearing its own broadcasts.
constexpr char kOverUdp[] =
    "[CmpRouter]\n0.MainNet=ether x\nEnableLoopDetection=0\n[CmpBlkDrvUdp]\n";

// Another node's socket, in the namespace of the thread that makes it.
class Peer : Pinned {
 public:
  Peer(const char* ip, uint16_t port) : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = At(ip, port);
    EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  }
  ~Peer() { close(socket_); }

  void Send(const char* ip, uint16_t port, const ByteVector& bytes) const {
    const sockaddr_in to = At(ip, port);
    sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  }

  // Passes over the others that wait.
  bool Got(std::string_view hex) const {
    for (ByteVector bytes(1000);;) {
      const ssize_t size = recv(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT);
      if (size < 0) return false;
      if (HexText(ByteView(bytes).first(size)) == HexText(Hex(hex))) return true;
    }
  }

  bool Gets(std::string_view hex) const {
    return Eventually([&] { return Got(hex); });
  }

 private:
  static sockaddr_in At(const char* ip, uint16_t port) {
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {inet_addr(ip)}};
  }

  int socket_;
};

std::atomic<int> g_heard;

// A runtime that counts the packets of one protocol, and sends back those with a payload.
class EchoingRuntime : ScopedRuntime {
 public:
  explicit EchoingRuntime(const std::string& settings = "") : ScopedRuntime(kOverUdp + settings) {
    g_heard = 0;
    RouterRegisterProtocolHandler(kEcho,
                                  [](Handle instance, uint32_t, PeerAddress sender, PeerAddress,
                                     const uint8_t* payload, uint32_t size, uint8_t, uint16_t) {
                                    ++g_heard;
                                    if (size == 0) return ResultCode{ERR_OK};
                                    return RouterSend(instance, sender, kEcho, 0, 1, payload, size);
                                  });
  }
};

Handle Instance() {
  Handle instance = nullptr;
  RouterGetInstanceByName(nullptr, &instance);
  return instance;
}

std::string OwnAddress() {
  NodeAddress address;
  RouterGetHostAddress(Instance(), &address);
  return AddressText(address);
}

// Lets the driver's and the router's timers come round until the condition holds.
bool AfterAWhile(const std::function<bool()>& condition) {
  return Eventually([&] {
    if (condition()) return true;
    platform::AdvanceTicks(5001);
    return false;
  });
}

TEST(UdpLink, NumbersNodesByHostPartAndPort) {
  struct Case {
    uint32_t host_mask;
    udp::Node node;
    const char* address;
  };
  for (const Case& one : {Case{0xFF, {0xC0A8010A, 1}, "010a"}, Case{0xFF, {0xC0A801FF, 2}, "02ff"},
                          Case{0x3F, {0xC0A80105, 3}, "c5"}, Case{0, {0xC0A8010A, 2}, "02"},
                          Case{0x7FFFFFFF, {0x80000005, 3}, "0180000005"},
                          Case{0xFFFFFFFF, {0x0A000005, 2}, "020a000005"}}) {
    const udp::Link link{.own = {0xC0A8010A}, .host_mask = one.host_mask};
    EXPECT_EQ(link.AddressOf(one.node), Neighbour(one.address)) << one.address;
    EXPECT_EQ(link.NodeAt(Neighbour(one.address)), one.node) << one.address;
  }
  const udp::Link link{.own = {0xC0A8010A}, .host_mask = 0xFF};
  for (const char* all : {"", "03ff", "0fff"}) EXPECT_FALSE(link.NodeAt(Neighbour(all))) << all;
}

TEST(Udp, TakesTheNextFreePortAndHearsOnlyOtherNodes) {
  const Peer first("127.0.0.1", 1740);
  const Peer last("127.0.0.1", 1743);
  const EchoingRuntime runtime;
  EXPECT_EQ(OwnAddress(), "0100:0001");
  EXPECT_TRUE(
      Logged("Network interface: <ip-address>127.0.0.1</ip-address> "
             "<subnetmask>255.0.0.0</subnetmask>"));
  for (const Peer* peer : {&first, &last})
    EXPECT_TRUE(peer->Gets("c5 0b 40 01 00 20 01000001 0000"));

  last.Send("127.0.0.1", 1741, Hex("c5 fb 40 80 00 22 03ffffff 03000001 0000 01"));
  EXPECT_TRUE(last.Gets("c5 f3 40 80 00 22 03000001 01000001 0000 01"));

  EXPECT_EQ(RouterSend(Instance(), {}, kEcho, 0, 1, nullptr, 0), ERR_OK);
  ByteVector packet = Hex("c5 fb 40 80 00 22 01000001 00000001 0000 02");
  Peer("127.0.0.1", 1750).Send("127.0.0.1", 1741, packet);
  Peer("127.0.0.1", 1739).Send("127.0.0.1", 1741, packet);
  for (int i = 0; i < 6; ++i) first.Send("127.0.0.1", 1741, {});
  ByteVector oversized = packet;
  oversized.resize(601);
  first.Send("127.0.0.1", 1741, oversized);
  first.Send("127.0.0.1", 1741, packet);
  EXPECT_TRUE(first.Gets("c5 f3 40 80 00 22 00000001 01000001 0000 02"));
  EXPECT_EQ(g_heard, 3) << "the two echoes, and the own broadcast once";
}

TEST(Udp, FollowsItsSettingsAndLogsTheirFaults) {
  struct Case {
    const char* settings;
    const char* address;
    const char* line;
  };
  const Case cases[] = {
      {"itf.3.ipaddress=127.0.0.0\nitf.3.networkmask=255.255.255.0\nitf.3.portindex=2\n"
       "itf.3.name=ether lab\n",
       "0201", "Network interface <ether lab> registered"},
      {"itf.0.ipaddress=10.0.0.1\nitf.0.name=ether 0\nitf.0.portindex=2\n", "0000:0001",
       "Network interface <ether 1> registered"},
      {"itf.1.ipaddress=here\n", "0000:0001",
       "Invalid ip address <value>here</value> in configuration of interface "
       "<interface>1</interface>"},
      {"itf.0.ipaddress=127.0.0.1\nitf.0.networkmask=wide\n", "0000:0001",
       "Invalid network mask <wide> in configuration of interface 0"},
      {"itf.0.ipaddress=127.0.0.1\nitf.0.portindex=4\n", "0000:0001",
       "Invalid port index <4> in configuration file"},
      {"itf.2.ipaddress=127.0.0.1\nitf.2.networkmask=255.0.255.0\n", "0000",
       "Invalid network mask in interface <configId>0</configId>"},
      {"itf.0.ipaddress=127.0.0.1\nitf.0.PPPRemoteAddress=10.0.0.1\n", "0000:0001",
       "PPPRemoteAddress does not match with IP address and network mask"},
  };
  for (const Case& one : cases) {
    const EchoingRuntime runtime(one.settings);
    EXPECT_EQ(OwnAddress(), one.address) << one.settings;
    EXPECT_TRUE(Logged(one.line)) << one.line;
  }
}

TEST(Udp, KeepsTryingWhileItHasNoSocket) {
  std::optional<Peer> squatter(std::in_place, "127.0.0.1", 1742);
  const EchoingRuntime runtime("itf.0.ipaddress=127.0.0.1\nitf.0.portindex=2\n");
  EXPECT_TRUE(Logged("No free receive-port found! Cannot listen on this network interface."));
  EXPECT_EQ(OwnAddress(), "0000");
  squatter.reset();
  EXPECT_TRUE(AfterAWhile([] { return OwnAddress() == "0200:0001"; }));
}

TEST(Udp, StopsWhilePacketsComeAndGo) {
  const Peer peer("127.0.0.1", 1743);
  const int descriptors = DescriptorCount();
  std::atomic<int> sent = 0;
  std::jthread traffic([&](const std::stop_token& stop) {
    const NodeAddress receiver = Address("03000001");
    while (!stop.stop_requested()) {
      peer.Send("127.0.0.1", 1740, Hex("c5 fb 40 80 00 22 00000001 03000001 0000"));
      if (RouterSend(Instance(), receiver.AsPeer(), kEcho, 0, 1, nullptr, 0) == ERR_OK) ++sent;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 3; ++i) {
    const EchoingRuntime runtime;
    sent = 0;
    ASSERT_TRUE(Eventually([&] { return sent > 0 && g_heard > 0; }));
  }
  traffic = {};
  EXPECT_EQ(DescriptorCount(), descriptors);
}

// This process's namespace holds "near", without an address yet; the peer 10.77.0.1 is in another.
class AcrossVeth : public testing::Test {
 protected:
  void SetUp() override {
    if (!HasOwnNetwork()) GTEST_SKIP() << "no network namespace can be had";
    std::thread([this] {
      if (unshare(CLONE_NEWNET) != 0) return;
      if (!Ip(Format("link add far type veth peer name near netns %d", getpid()))) return;
      EXPECT_TRUE(Ip("address add 10.77.0.1/24 dev far") && Ip("link set far up"));
      far_.emplace("0.0.0.0", 1740);
    }).join();
    if (!far_) GTEST_SKIP() << "no veth pair can be had: it takes the program ip, of iproute2";
    ASSERT_TRUE(Ip("link set near up"));
  }

  void TearDown() override {
    if (far_) Ip("link delete near");
  }

  static bool Ip(const std::string& arguments) {
    return std::system(("PATH=$PATH:/usr/sbin:/sbin ip " + arguments).c_str()) == 0;
  }

  std::optional<Peer> far_;
};

TEST_F(AcrossVeth, BroadcastsAreHeardAndAnAddressIsLearnt) {
  ASSERT_TRUE(Ip("address add 10.77.0.10/24 dev near"));
  const Peer same_host("10.77.0.10", 1740);
  const EchoingRuntime runtime;
  ASSERT_EQ(OwnAddress(), "010a");
  EXPECT_TRUE(AfterAWhile([&] { return far_->Got("c5 0b 40 01 00 10 010a"); }));
  EXPECT_TRUE(Eventually([&] {
    far_->Send("10.77.0.255", 1741, Hex("c5 0b 40 80 00 10 0001 aa"));
    return far_->Got("c5 f3 40 80 00 11 0001 010a 0000 aa");
  }));

  far_->Send(
      "10.77.0.255", 1741,
      Hex("c5 0b 50 02 00 01 2fff 01010401 0005" + std::string(56, '0') + "20000000 04 06 0000"));
  ASSERT_TRUE(Eventually([] { return OwnAddress() == "0005:210a"; }));
  const NodeAddress distant = Address("0077");
  EXPECT_EQ(RouterSend(Instance(), distant.AsPeer(), kEcho, 0, 1, nullptr, 0), ERR_OK);
  EXPECT_TRUE(far_->Gets("c5 f3 40 80 00 21 0077 0005210a"));
  EXPECT_TRUE(AfterAWhile([&] { return same_host.Got("c5 0b 40 01 00 20 0005210a 0000"); }));
}

TEST_F(AcrossVeth, AddressesThatComeAndGoAreRegisteredAndDropped) {
  const EchoingRuntime runtime;
  const auto becomes = [](const char* address) {
    return AfterAWhile([address] { return OwnAddress() == address; });
  };
  ASSERT_EQ(OwnAddress(), "0000:0001");
  ASSERT_TRUE(Ip("address add 10.77.0.10/24 dev near"));
  ASSERT_TRUE(becomes("000a"));
  EXPECT_TRUE(AfterAWhile([&] { return far_->Got("c5 0b 40 01 00 10 000a"); }));

  ASSERT_TRUE(Ip("address add 10.78.0.20/24 dev near"));
  EXPECT_TRUE(AfterAWhile([] { return Logged("Network interface <ether 1> registered"); }));
  ASSERT_TRUE(Ip("address delete 10.78.0.20/24 dev near"));
  EXPECT_TRUE(AfterAWhile([] { return Logged("Network interface <ether 1> unregistered"); }));

  ASSERT_TRUE(Ip("address add 10.77.0.10/16 dev near") &&
              Ip("address delete 10.77.0.10/24 dev near"));
  EXPECT_TRUE(becomes("0000:000a"));
  ASSERT_TRUE(Ip("address flush dev near"));
  EXPECT_TRUE(becomes("0000:0001"));
}

TEST_F(AcrossVeth, APointToPointLinkBringsALoopbackOneAlong) {
  ASSERT_TRUE(Ip("address add 10.77.0.10/24 dev near"));
  const Peer same_host("127.0.0.1", 1743);
  const EchoingRuntime runtime("itf.0.ipaddress=10.77.0.10\nitf.0.PPPRemoteAddress=10.77.0.1\n");
  EXPECT_TRUE(Logged("PPP remote address set to: <ip-address>10.77.0.1</ip-address>"));
  EXPECT_TRUE(AfterAWhile([&] { return far_->Got("c5 0b 40 01 00 10 000a"); }));
  EXPECT_TRUE(same_host.Gets("c5 0b 40 01 00 20 00000001 0000"));
  EXPECT_FALSE(Logged("unregistered"));

  ASSERT_TRUE(Ip("address add 10.78.0.20/24 dev near"));
  EXPECT_TRUE(AfterAWhile([] { return Logged("Network interface <ether 1> unregistered"); }));
}

}  // namespace
}  // namespace obrinda::test
