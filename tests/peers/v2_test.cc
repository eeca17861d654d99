// The stand-in V2 controller's bytes, as a bare socket or terminal sees them.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/harness/files.h"
#include "tests/peers/common/crc32.h"
#include "tests/peers/v2/server.h"

namespace obrinda::peers::v2 {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The id shows the byte order at work: 0x0A0B appears as 0b0a0000 in the little-endian symbol file
// and as 00000a0b in big-endian requests.
Project SmallProject() { return {.variables = {{"a", Scalar(kInt)}}, .name = "P", .id = 0x0A0B}; }

// Speaks raw bytes to a server over its terminal device when the port is 0, and over TCP on the
// loopback address otherwise. The descriptor stays open for the client's life, so successive
// exchanges belong to one connection.
class Client {
 public:
  explicit Client(const Server& server)
      : file_(server.port() == 0 ? open(server.device().c_str(), O_RDWR | O_NOCTTY)
                                 : socket(AF_INET, SOCK_STREAM, 0)) {
    if (server.port() == 0) return;
    const sockaddr_in address{AF_INET, htons(server.port()), {htonl(INADDR_LOOPBACK)}};
    EXPECT_EQ(connect(file_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ~Client() { close(file_); }

  // Empty when the server hangs up first.
  Octets Exchange(const Octets& request, size_t size) const {
    EXPECT_EQ(write(file_, request.data(), request.size()), std::ssize(request));
    Octets reply(size);
    // A stream may hand over a reply in pieces, so reading goes on until the wanted size is there.
    // Bytes beyond that size stay unread and would turn up at the start of the next exchange.
    for (size_t done = 0; done < size;) {
      const ssize_t received = read(file_, &reply[done], size - done);
      if (received <= 0) return {};
      done += received;
    }
    return reply;
  }

  // Reads just as many bytes as the expected reply has. A hang-up gives an empty result and fails
  // the comparison, while a reply that is too short leaves the read waiting for more.
  void Expect(const std::string& request, const std::string& reply) const {
    EXPECT_EQ(Exchange(Hex(request), Hex(reply).size()), Hex(reply)) << "in reply to " << request;
  }

 private:
  const int file_;
};

// The exchanges of one call share a session and run in order, so a later request may build on an
// earlier one. Another call starts with a fresh session.
void ExpectReplies(Controller& plc,
                   std::initializer_list<std::pair<const char*, const char*>> exchanges) {
  Session session;
  Octets reply;
  for (const auto& [request, expected] : exchanges) {
    plc.Serve(session, Hex(request), reply);
    EXPECT_EQ(reply, Hex(expected)) << "in reply to " << request;
  }
}

TEST(V2Controller, WritesItsSymbolFile) {
  // The second number of a block is its size, nested blocks included: 0x26 is 38, made of 16 bytes
  // and an inner block of 0x16, or 22. The second section has 0x2c, or 44, made of 16 and 28.
  const std::string sections =
      "02000000 26000000 00000000 01000000  04000000 16000000 06000000 02000000 0400 494e5400"
      "03000000 2c000000 00000000 01000000"
      "05000000 1c000000 00000000 00000000 6200 0300 00000000 0200 6100";
  EXPECT_EQ(WriteSymbolFile(SmallProject(), {.header_size = 16}),
            Hex("01000000 10000000 01000000 0b0a0000" + sections));

  // The well-known check value of CRC-32 proves the helper before the next expectation relies on
  // it.
  ASSERT_EQ(Crc32(AsOctets("123456789")), 0xCBF43926);
  Octets checked = Hex("01000000 18000000 01000000 0b0a0000");
  // The checksum is taken with the 24 header bytes counted as zeros, since it is itself part of
  // that header. The size that follows covers everything: 24 + 38 + 44 = 106.
  Packer(checked).U32(Crc32(Hex(std::string(48, '0') + sections))).U32(106).Raw(Hex(sections));
  EXPECT_EQ(Controller(SmallProject()).GetFile("DOWNLOAD.SDB"), checked);
}

TEST(V2Controller, ReadsAndWritesUnderItsProjectId) {
  Controller plc(SmallProject(), {.order = std::endian::big});
  // The second item written is a single bit, number 0x2f = 47 = 2 * 16 + 15, which is bit 15 of
  // word 2. The read at byte 4 therefore finds 8000, and %QX2.15 is 1 below. The last request
  // carries another project id and is turned down without a complaint.
  ExpectReplies(
      plc,
      {{"3c00 00000002 0003 00000000 00000002 1234  0002 0000002f 00000000 01 00000a0b", "0000"},
       {"2e00 00000003 0003 00000000 00000002  0002 00000004 00000002  0001 00010000 00000001"
        "00000a0b",
        "0000 01020304 011234 018000 0000"},
       {"2e00 00000001 0003 00000000 00000002 00000a0c", "0048"}});
  EXPECT_EQ(plc.Get<int16_t>("a"), 0x1234);
  EXPECT_EQ(plc.Get<uint8_t>("%QX2.15"), 1);
  EXPECT_THAT(plc.complaints(), IsEmpty());

  // Two bytes from offset 1 would end at 3, but the variable has only two bytes.
  ExpectReplies(plc, {{"2e00 00000001 0003 00000001 00000002 00000a0b", "0001"}});
  EXPECT_THAT(plc.complaints(), ElementsAre(HasSubstr("outside the project's data")));

  // The value has to follow the name, because the new variable now stands ahead of it.
  plc.ChangeProject({.variables = {{"b", Scalar(kBit)}, {"a", Scalar(kInt)}}});
  EXPECT_EQ(plc.Get<int16_t>("a"), 0x1234);
  plc.RemoveProject();
  ExpectReplies(plc, {{"11", "0000 00000000 00000000 0000000000"}});
}

TEST(V2Controller, ServesFiles) {
  Controller plc({}, {.old_hardware = true, .symbol_file = "d/s", .bytes_per_file_block = 2});
  // The rows depend on each other's effects and must keep their order. With two bytes to a block,
  // the three-byte file leaves as 0102 and then 03.
  ExpectReplies(plc, {{"2f00 0300 0400 61620000 010203", "0000"},
                      {"3500 0300 616200 0200 6300", "0000"},
                      {"3400 0200 6300", "0000 03000000"},
                      {"31 0800 696465303a5c6300 00", "0000 0100 0200 0102"},
                      {"32", "0000 0000 0100 03"},
                      {"4800 0100 00", "0000 0000 0200 006300 016400"},
                      {"3600 0200 6300", "0000"},
                      {"3100 0200 6300", "5000"}});
  EXPECT_THAT(plc.complaints(), IsEmpty());
}

TEST(V2Server, RoutesToTargetsOfEitherOrder) {
  Controller little;
  Controller big({}, {.order = std::endian::big});
  // The block size of 3 forces the four-byte reply 0000abcd to leave as 0000ab and cd. In the
  // blocks below, the last header field is 2 while more follows and 3 on the final one, and each
  // block is acknowledged by its number before the next is sent.
  const Server server({{&little}, {&big, 7, 9}}, Link::kLevel2Route, {.block_size = 3});
  const std::string zeros(32, '0');
  const Client client(server);
  client.Expect("cccc 0001 00000001 00000000 00000007 00000009 00000002 70",
                "6666 0001" + zeros + "00000004");
  client.Expect("cccc 0002 00000002 00000000 00000007 00000009 00000003 abcd",
                "cccc 0001 00000003 00000000 00000007 00000009 00000002 0000ab");
  client.Expect("6666 0001" + zeros + "00000004",
                "cccc 0002 00000001 00000000 00000007 00000009 00000003 cd");
  client.Expect("6666 0002" + zeros + "00000004", "6666 0000" + zeros + "00000004");
  client.Expect("cccc 0100 01000000 00000000 00000000 00000000 03000000 02",
                "cccc 0100 02000000 00000000 00000000 00000000 03000000 0000");
  client.Expect("6666 0100" + zeros + "04000000", "6666 0000" + zeros + "04000000");
  EXPECT_THAT(server.complaints(), IsEmpty());

  // No target was registered under 5, so the server hangs up instead of replying.
  EXPECT_THAT(client.Exchange(Hex("cccc 0100 01000000 00000000 05000000 00000000 03000000 02"), 1),
              IsEmpty());
  EXPECT_THAT(server.complaints(), ElementsAre(HasSubstr("no target")));
}

TEST(V2Server, RepeatsDamagedLevel2BlocksAlsoAfterARestart) {
  for (const Link link : {Link::kLevel2, Link::kSerial}) {
    Controller plc;
    Server server(plc, link);
    server.Restart();
    // One request, one reply and one acknowledgement get damaged, hence the count of 3 below. In
    // answer to each, 1400 asks for a repetition and 0a00 accepts. The damaged reply ends in 0001,
    // its repetition in 0000.
    server.line().SetDamage({.requests = "x", .replies = "x", .acknowledgements = "x"});
    const Client client(server);
    client.Expect("aaaa 0100 0100 59 01 02", "5555 1400 0100");
    client.Expect("aaaa 0100 0100 59 01 02", "5555 0a00 0100");
    client.Expect("5555 0a00 0000", "5555 1400 0000");
    client.Expect("5555 0a00 0000", "aaaa 0200 0100 58 01 0001");
    client.Expect("5555 1400 0100", "aaaa 0200 0100 58 01 0000");
    client.Expect("5555 0a00 0100", "5555 0a00 0000");
    EXPECT_EQ(server.line().damaged(), 3);
    // The repeated blocks must not make the controller carry out the request twice.
    EXPECT_EQ(plc.requests(kLogout), 1);
    EXPECT_THAT(server.complaints(), IsEmpty());
  }
}

TEST(V2Server, CommitsFaultsOnLevel4) {
  Controller plc;
  const Server server(plc, Link::kLevel4);
  // The first request passes, and the second is refused with result 9, which the reply shows as
  // 0900. The hang-up waits for a stop request, whatever came before it.
  plc.faults().Add({.fault = Fault::kRefuse, .at = 2, .result = 9});
  plc.faults().Add({.fault = Fault::kHangUp, .only = kStop});
  const Client client(server);
  client.Expect("bbbb 01000000 70", "bbbb 02000000 0000");
  client.Expect("bbbb 01000000 70", "bbbb 02000000 0900");
  EXPECT_THAT(client.Exchange(Hex("bbbb 01000000 03"), 1), IsEmpty());
  // The hang-up came instead of the stop, so the application still runs.
  EXPECT_EQ(plc.GetRunState(), kRunning);
}

}  // namespace
}  // namespace obrinda::peers::v2
