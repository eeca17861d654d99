// The stand-in gateway's bytes and faults, as a bare socket sees them.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/harness/files.h"
#include "tests/harness/process.h"
#include "tests/peers/gateway/tcp_gateway.h"

namespace obrinda::peers::v3 {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr char kHello[] = "6b6a77b6 0100 0100 07000000 04000000  01000000";

std::string Zeros(size_t bytes) { return std::string(2 * bytes, '0'); }

class Client {
 public:
  explicit Client(uint16_t port) {
    const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
    connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(socket_); }

  bool connected() const { return connected_; }

  void Send(std::string_view digits) {
    const Octets request = Hex(digits);
    send(socket_, request.data(), request.size(), MSG_NOSIGNAL);
  }

  // The gateway hangs up in turn, once it has answered.
  void Finish() { shutdown(socket_, SHUT_WR); }

  // Fewer when the gateway hangs up.
  Octets Receive(size_t size) {
    Octets reply(size);
    reply.resize(std::max<ssize_t>(recv(socket_, reply.data(), size, MSG_WAITALL), 0));
    return reply;
  }

  void Expect(std::string_view request, std::string_view reply) {
    Send(request);
    EXPECT_EQ(Receive(Hex(reply).size()), Hex(reply)) << "in reply to " << request;
  }

  void ShakeHands(const std::string& version) {
    Expect(kHello, "6b6a77b6 07000000 0100 0000 04000000" + version);
    Expect("6b6a77b6 0100 0200 07000000 00000000", "6b6a77b6 07000000 0100 0000 00000000");
  }

 private:
  const int socket_ = socket(AF_INET, SOCK_STREAM, 0);
  bool connected_ = false;
};

TEST(StandInGateway, OpensChannelsInTheLayoutOfItsVersion) {
  const std::string open = "0200 000a0b01" + Zeros(26) + "10270000" + Zeros(42);
  const struct {
    uint16_t minor;
    std::string request;
    std::string reply;
  } cases[] = {
      {2, "4e000000" + open, "08000000 01000066 10270000"},
      {3, "4e000000" + open, "0c000000 01000066 10270000 01eeeeee"},
      {4, "52000000 0000 0000" + open, "0c000000 01000066 10270000 01eeeeee"},
  };
  Controller plc({}, {.order = std::endian::big});
  for (const auto& [minor, request, reply] : cases) {
    TcpGateway gateway({{&plc, {0x000A, 0x0B01}}}, {.version = {0, minor}, .progress_reports = 1});
    Client client(gateway.port());
    client.ShakeHands("0000 0" + std::to_string(minor) + "00");
    client.Expect("6b6a77b6 0300 0100 08000000" + request, "6b6a77b6 08000000 0100 0000" + reply);
    client.Expect(
        "6b6a77b6 0300 0300 09000000 1c000000  01000066 14000000"
        "cd55 0010 0070 0001 00000000 00000000 00000000",
        "6b6a77b6 09000000 0300 0000 0c000000  01000000 01000000 2300 0000"
        "6b6a77b6 09000000 0100 0000 14000000  cd55 0010 00f0 0001 00000000 00000000 00000000");
    EXPECT_EQ(gateway.open_channels(), 1);
    client.Expect("6b6a77b6 0300 0200 0a000000 04000000  01000066",
                  "6b6a77b6 0a000000 0100 0000 00000000");
    EXPECT_EQ(gateway.open_channels(), 0);
    EXPECT_THAT(gateway.complaints(), IsEmpty());
  }
}

TEST(StandInGateway, ReportsNodesInPartialReplies) {
  Controller first({}, {.identity = {"a", "d", "v", 0x11, 0x22, 0x33}});
  Controller second({}, {.identity = {"b", "d", "v", 0x11, 0x22, 0x33}});
  TcpGateway gateway({{&first, {1}}, {&second, {2}}}, {.nodes_per_reply = 1});
  Client client(gateway.port());
  client.ShakeHands("0100 0000");

  const std::string values =
      Zeros(28 + 32) + "11000000 22000000 33000000 01000000 01000000 01000000";
  client.Expect("6b6a77b6 0101 0100 08000000 01000000  00",
                "6b6a77b6 08000000 0200 0000 70000000  01000000  6c000000 04000000 0100 0001" +
                    values + "61000000 64000000 76000000" +
                    "6b6a77b6 08000000 0100 0000 70000000  01000000  6c000000 04000000 0100 0002" +
                    values + "62000000 64000000 76000000");
  client.Expect("6b6a77b6 0101 0200 09000000 08000000  0000 62000000 0000",
                "6b6a77b6 09000000 0100 0000 60000000  01000000  5c000000 04000000 0100 0002" +
                    Zeros(28 + 32) + "22000000 01000000 01000000 62000000 64000000");
  EXPECT_THAT(gateway.complaints(), IsEmpty());
}

TEST(StandInGateway, MisbehavesAtTheMessageThatIsPlanned) {
  const char* const whole = "6b6a77b6 07000000 0100 0000 04000000 0100 0000";
  const struct {
    Fault fault;
    const char* reply;
  } cases[] = {
      {Fault::kHangUp, ""},
      {Fault::kSilence, ""},
      {Fault::kTruncate, "6b6a77b6 07000000 0100"},
      {Fault::kRefuse, "6b6a77b6 07000000 0100 0100 00000000"},
      {Fault::kWrongKind, "6b6a77b6 f8ffffff 0100 0000 00000000"},
      {Fault::kSplit, whole},
      {Fault::kDelay, whole},
  };
  for (const auto& [fault, reply] : cases) {
    Controller plc;
    TcpGateway gateway(plc);
    gateway.faults().Add({.fault = fault, .at = 3});
    Client(gateway.port()).ShakeHands("0100 0000");
    Client client(gateway.port());
    client.Send(kHello);
    client.Finish();
    EXPECT_EQ(client.Receive(100), Hex(reply)) << static_cast<int>(fault);
    Client(gateway.port()).ShakeHands("0100 0000");
    EXPECT_EQ(gateway.faults().fired(), 1);
  }
}

TEST(StandInGateway, SpoilsTheWholeReplyOrItsPayload) {
  Controller plc;
  TcpGateway gateway(plc);
  const Octets header = Hex("6b6a77b6 07000000 0100 0000 04000000");
  for (const Fault fault : {Fault::kGarbage, Fault::kGarbageBody}) {
    gateway.faults().Add({.fault = fault, .only = kConnect, .carry_out = true});
    Client client(gateway.port());
    client.Send(kHello);
    EXPECT_EQ(client.Receive(header.size()) == header, fault == Fault::kGarbageBody);
    EXPECT_NE(client.Receive(4), Hex("0100 0000"));
  }
}

TEST(StandInGateway, ComesBackOnItsPort) {
  Controller plc;
  TcpGateway gateway(plc);
  gateway.faults().Add({.fault = Fault::kDelay, .delay = std::chrono::hours(1)});
  Client waiting(gateway.port());
  waiting.Send(kHello);
  ASSERT_TRUE(test::Eventually([&] { return gateway.faults().fired() == 1; }));

  gateway.Stop();
  EXPECT_THAT(waiting.Receive(1), IsEmpty());
  EXPECT_FALSE(Client(gateway.port()).connected());
  gateway.Start();
  Client(gateway.port()).ShakeHands("0100 0000");
}

TEST(StandInGateway, ComplainsOfMalformedRequests) {
  Controller plc;
  TcpGateway gateway(plc);
  Client client(gateway.port());
  client.Expect("6b6a77b6 0101 0100 08000000 01000000  00", "6b6a77b6 08000000 0100 0200 00000000");
  client.Send("b6776a6b 0100 0100 07000000 00000000");
  EXPECT_THAT(client.Receive(1), IsEmpty());
  EXPECT_THAT(gateway.complaints(), ElementsAre(HasSubstr("handshake"), HasSubstr("magic")));
}

}  // namespace
}  // namespace obrinda::peers::v3
