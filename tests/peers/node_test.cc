// The stand-in V3 node's bytes, as a bare socket on the first port sees them.
#include "tests/peers/node/node.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/harness/files.h"
#include "tests/peers/common/crc32.h"

namespace obrinda::peers::v3 {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The router's headers for the channel layer.
const std::string kToNode = "c5f3 4040 0022 03000001 00000001 0000";
// Both hold port index 3, the node's, and 0, the client's, each with host 1. The receiver comes
// first, so the two differ just in the order of the addresses.
const std::string kFromNode = "c5f3 4040 0022 00000001 03000001 0000";
constexpr size_t kRouterHeader = 16;
constexpr uint8_t kKeepAlive = 0x03;  // The first byte of a keep-alive package.

// An hour keeps repeats and keep-alives out of the packages that a test compares byte by byte.
constexpr ChannelTiming kPatient{.resend_after = 1h, .keep_alive_after = 1h};

// Plays the other node with a plain socket on port 1740. It sends to 1743, which a node with the
// default options takes if it is free. It acknowledges and repeats nothing by itself.
class Client {
 public:
  Client() {
    const sockaddr_in own = Port(1740);
    EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
  }
  ~Client() { close(socket_); }

  void Send(const Octets& packet) const {
    const sockaddr_in node = Port(1743);
    sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&node),
           sizeof node);
  }

  // Empty when nothing comes in time.
  Octets Receive(std::chrono::milliseconds time = 30s) const {
    pollfd watched{socket_, POLLIN};
    if (poll(&watched, 1, static_cast<int>(time.count())) != 1) return {};
    Octets packet(1024);
    packet.resize(recv(socket_, packet.data(), packet.size(), 0));
    return packet;
  }

  void Expect(const std::string& request, const std::string& reply) const {
    Send(Hex(request));
    EXPECT_EQ(Receive(), Hex(reply)) << "in reply to " << request;
  }

  void Open() const {
    Expect(kToNode + "c300010174641968 09000000 00000800 04000000",
           kFromNode + "83000101fd8fe2bd 09000000 0000 0100 00d00700 00 04 0000");
  }

 private:
  static sockaddr_in Port(uint16_t port) {
    return {AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
  }

  const int socket_ = socket(AF_INET, SOCK_DGRAM, 0);
};

TEST(V3Node, TellsItsNameOnceAndItsSubnetTheirAddress) {
  Controller plc({}, {.identity = {"n", "d", "v", 1, 2, 3}});
  const Node node(plc, {.address = {0x000A, 0x0B01}, .parent = {0x000A}, .subnet = 2});
  EXPECT_EQ(node.address_text(), "000A.0B01");
  const Client client;
  const std::string broadcast = "c5f4 4003 0020 1234 00000001";
  // This asks for the name x, which the node lacks, and must bring no reply. The next asks for n,
  // and is then repeated with the same request ID 7: a second reply to it would turn up in place
  // of the address that is expected last.
  client.Send(Hex(broadcast + "01c2 0301 06000000 7800 0000"));
  client.Send(Hex(broadcast + "01c2 0301 07000000 6e00 0000"));
  client.Expect(broadcast + "01c2 0301 07000000 6e00 0000",
                "c5f3 4004 0022 00000001 000a0b01 0000  80c2 0301 07000000 0400 00 01"
                "0100 0100 0100 0100 01000000 02000000 03000000 000a 6e000000 64000000 76000000");
  // Subnet 2 and 26 address bits make the receiver 2fffffff. The 52 digits are the 26 bytes that a
  // parent of two words leaves of its 15.
  client.Expect("c50b 4001 0020 00000001 0000", "c513 5002 0002 2fffffff 0000  01010402 000a0b01" +
                                                    std::string(52, '0') + "20000000 04 00 0000");
  EXPECT_THAT(node.complaints(), IsEmpty());
}

TEST(V3Node, ServesAChannelUntilABlockIsMalformed) {
  Controller plc;
  const Node node(plc, {.timing = kPatient});
  const Client client;
  client.Open();
  client.Open();
  // Block 2 goes first and is kept until block 1 arrives, which announces 0x16 = 22 bytes: its own
  // 20 and these 2.
  client.Send(Hex(kToNode + "0180 0100 02000000 00000000 abcd"));
  client.Send(Hex(kToNode + "0181 0100 01000000 00000000 16000000 49d48fc5"
                            "55cd 1000 7000 0100 00000000 02000000 00000000"));
  // On a slow machine an acknowledgement goes ahead.
  Octets reply = client.Receive();
  if (reply == Hex(kFromNode + "0200 0100 02000000")) reply = client.Receive();
  EXPECT_EQ(reply, Hex(kFromNode + "0101 0100 01000000 02000000 16000000 c832e46b"
                                   "55cd 1000 f000 0100 00000000 02000000 00000000 abcd"));
  // The node has this block already, so it answers with a bare acknowledgement and no second
  // reply.
  client.Expect(kToNode + "0180 0100 02000000 00000000 abcd", kFromNode + "0200 0100 02000000");
  EXPECT_THAT(node.complaints(), IsEmpty());

  // Just block 1 of the reply was sent, so acknowledging block 2 is malformed, and the node closes
  // the channel.
  client.Expect(kToNode + "0280 0100 02000000", kFromNode + "84000101a9bb0a41 0100 0100");
  EXPECT_EQ(node.open_channels(), 0);
  EXPECT_THAT(node.complaints(), ElementsAre(HasSubstr("never sent")));
}

TEST(V3Node, KeepsAChannelAliveAndThenGivesItUp) {
  Controller plc;
  const Node node(plc, {.timing = {.keep_alive_after = 10ms, .timeout = 1s}});
  const Client client;
  client.Open();
  const Octets alive = Hex(kFromNode + "0300 0100");
  Octets packet = client.Receive();
  EXPECT_EQ(packet, alive);
  while (packet == alive) packet = client.Receive();
  EXPECT_EQ(packet, Hex(kFromNode + "84000101156427b3 0100 a201"));
}

// Sends eight blocks at a time, and again from the first unacknowledged one when nothing comes for
// a while: a shorter while would bury a slow node in repeats.
Octets Exchange(const Client& client, const Octets& request) {
  // What a block holds: 512 bytes less 16 for the router's header and 12 for the block's.
  constexpr size_t kRoom = 484;
  Octets stream;
  Packer(stream).U32(request.size()).U32(Crc32(request)).Raw(request);
  const uint32_t blocks = (stream.size() + kRoom - 1) / kRoom;
  uint32_t acknowledged = 0;
  uint32_t sent = 0;
  uint32_t received = 0;
  std::map<uint32_t, Octets> reply;
  // Counts on a reply as long as the request, so that both take the same number of blocks.
  for (const auto end = NodeClock::now() + 100s; received < blocks && NodeClock::now() < end;) {
    for (; sent < std::min(blocks, acknowledged + 8); ++sent) {
      const OctetView rest = OctetView(stream).subspan(sent * kRoom);
      Octets block = Hex(kToNode + (sent == 0 ? "0181 0100" : "0180 0100"));
      Packer(block).U32(sent + 1).U32(0).Raw(rest.first(std::min(rest.size(), kRoom)));
      client.Send(block);
    }
    const Octets packet = client.Receive(30ms);
    // Blocks are numbered from 1 but sent counts from 0, so this goes back to the first
    // unacknowledged one.
    if (packet.empty()) sent = acknowledged;
    // The node sends a keep-alive when it has had nothing to send for a while.
    if (packet.size() < kRouterHeader + 8 || packet[kRouterHeader] == kKeepAlive) continue;
    Unpacker in(OctetView(packet).subspan(kRouterHeader + 4));
    const uint32_t number = in.U32();
    // A bare acknowledgement has one number, a data block its own and then the acknowledged one.
    // The maximum ignores those that come late.
    acknowledged = std::max(acknowledged, in.empty() ? number : in.U32());
    if (in.empty()) continue;
    // Emptying the entry first keeps a repeated block from being added twice.
    Packer(reply[number] = {}).Raw(in.Rest());
    while (reply.contains(received + 1)) ++received;
    // Goes out for repeated blocks too, in case the last one was lost.
    Octets acknowledgement = Hex(kToNode + "0280 0100");
    Packer(acknowledgement).U32(received);
    client.Send(acknowledgement);
  }
  Octets whole;
  for (const auto& [number, data] : reply)
    Packer(whole).Raw(OctetView(data).subspan(number == 1 ? 8 : 0));
  return whole;
}

TEST(V3Node, GetsALongMessageThroughABadNetwork) {
  Controller plc;
  Node node(plc, {.timing = {.resend_after = 3ms}});
  const Client client;
  client.Open();
  // Comes after Open, which sends its request once and takes the next packet for the reply.
  node.Impair({.dropped = 10, .duplicated = 5, .reordered = 5, .delayed = 5, .delay = 2ms});
  // 801a0600 is the length of what follows these 20 bytes: 100'000 numbers of 4 bytes. With size
  // and CRC the message fills 827 blocks.
  Octets message = Hex("55cd 1000 7000 0100 00000000 801a0600 00000000");
  for (uint32_t i = 0; i < 100'000; ++i) Packer(message).U32(i);

  const Octets reply = Exchange(client, message);
  message[4] = 0xF0;
  EXPECT_TRUE(reply == message);
  // Repeated blocks must not have made the controller see the request twice.
  EXPECT_EQ(plc.requests(), 1);
  const Impaired impaired = node.impaired();
  // Each kind of trouble must have occurred, or the test would show nothing about it.
  EXPECT_THAT((std::array{impaired.dropped, impaired.duplicated, impaired.reordered,
                          impaired.delayed, node.resent_blocks()}),
              testing::Each(testing::Gt(0)));
  EXPECT_THAT(node.complaints(), IsEmpty());
}

}  // namespace
}  // namespace obrinda::peers::v3
