#include "bench/speed/bare_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/scope.h"
#include "tests/peers/common/crc32.h"
#include "tests/peers/node/wire.h"

namespace obrinda::bench {
namespace {

namespace v2 = peers::v2;
namespace v3 = peers::v3;
namespace network = v3::network;
using peers::Octets;
using peers::OctetView;
using peers::Packer;
using peers::Require;
using peers::Unpacker;

class Socket : Pinned {
 public:
  Socket(int type, uint16_t peer_port, uint16_t own_port = 0) : socket_(socket(AF_INET, type, 0)) {
    const int on = 1;
    const timeval patience{.tv_sec = 10};
    if (type == SOCK_STREAM) setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    Require(Call(bind, own_port) && Call(connect, peer_port), "the bare client can't connect");
  }
  ~Socket() { close(socket_); }

  void Send(OctetView octets) const {
    Require(send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL) == std::ssize(octets),
            "the bare client can't send");
  }

  // Good until the next call. The stand-ins send each frame at once, and loopback keeps it whole.
  OctetView Receive() {
    const ssize_t size = recv(socket_, inbox_.data(), inbox_.size(), 0);
    Require(size > 0, "the bare client got no reply");
    return OctetView(inbox_).first(size);
  }

  OctetView Exchange(OctetView request) {
    Send(request);
    return Receive();
  }

 private:
  template <typename Function>
  bool Call(Function function, uint16_t port) const {
    const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
    return function(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  const int socket_;
  std::array<uint8_t, UINT16_MAX> inbox_{};
};

// The first channel of each connection has the same id, so the requests serve unchanged.
class BareGatewayClient final : public BareClient {
 public:
  explicit BareGatewayClient(const v3::TcpGateway& gateway)
      : socket_(SOCK_STREAM, gateway.port()), request_(gateway.last_request(v3::kSend)) {
    for (const v3::Command command : {v3::kConnect, v3::kConfirm, v3::kOpenChannel}) {
      socket_.Exchange(gateway.last_request(command));
    }
  }

  size_t Read() override { return socket_.Exchange(request_).size() - kHeaderSize; }

 private:
  static constexpr size_t kHeaderSize = 16;

  Socket socket_;
  const Octets request_;
};

// The reply is acknowledged, and so is that acknowledgement.
class BareRouteClient final : public BareClient {
 public:
  BareRouteClient(uint16_t port, const Octets& request) : socket_(SOCK_STREAM, port) {
    Packer(block_).U16(kDataMagic).U16(1).U32(request.size()).Fill(12).U32(kLastData).Raw(request);
    Packer(acknowledgement_).U16(kVerdictMagic).U16(1).Fill(16).U32(kGood);
  }

  size_t Read() override {
    const size_t size = socket_.Exchange(block_).size() - kHeaderSize;
    socket_.Exchange(acknowledgement_);
    return size;
  }

 private:
  static constexpr size_t kHeaderSize = 24;
  static constexpr uint16_t kDataMagic = 0xCCCC;
  static constexpr uint16_t kVerdictMagic = 0x6666;
  static constexpr uint32_t kLastData = 3;
  static constexpr uint32_t kGood = 4;

  Socket socket_;
  Octets block_;
  Octets acknowledgement_;
};

// A node of its own, on the port between the library's and the stand-in's.
class BareUdpClient final : public BareClient {
 public:
  BareUdpClient(const v3::Node& node, Octets request)
      : request_(std::move(request)), crc_(peers::Crc32(request_)) {
    network::WritePacket(packet_, network::kChannels, node.address(), {0x0100, 0x0001}, {});
    header_size_ = packet_.size();
    const Octets open = node.last_request(v3::kOpenRequest);
    Begin().Raw(network::ReadPacket(open).payload);
    Unpacker opened = network::ReadMeta(socket_.Exchange(packet_).subspan(header_size_));
    opened.U32();
    Require(opened.U16() == 0, "the bare client got no channel");
    channel_ = opened.U16();
  }

  size_t Read() override {
    Begin().U8(network::kData).U8(kFromClient | kFirst).U16(channel_).U32(++sent_).U32(received_);
    Packer(packet_).U32(request_.size()).U32(crc_).Raw(request_);
    Send();
    Unpacker first = NextBlock();
    const size_t size = first.U32();
    first.U32();
    for (size_t got = first.remaining(); got < size;) got += NextBlock().remaining();
    return size;
  }

 private:
  static constexpr uint16_t kOwnPort = 1741;
  static constexpr uint16_t kNodePort = 1743;
  static constexpr uint8_t kFromClient = 0x80;
  static constexpr uint8_t kFirst = 0x01;

  Packer Begin() {
    packet_.resize(header_size_);
    return Packer(packet_);
  }

  void Send() {
    socket_.Send(packet_);
    acknowledged_ = received_;
  }

  // Passes over signs of life and repeated blocks. Like the library it acknowledges every second.
  Unpacker NextBlock() {
    for (;;) {
      Unpacker in(socket_.Receive().subspan(header_size_));
      if (in.Raw(4).front() != network::kData || in.U32() != received_ + 1) continue;
      if (++received_ - acknowledged_ == 2) {
        Begin().U8(network::kAcknowledge).U8(kFromClient).U16(channel_).U32(received_);
        Send();
      }
      in.U32();
      return in;
    }
  }

  Socket socket_{SOCK_DGRAM, kNodePort, kOwnPort};
  const Octets request_;
  const uint32_t crc_;
  Octets packet_;
  size_t header_size_ = 0;
  uint16_t channel_ = 0;
  uint32_t sent_ = 0;
  uint32_t received_ = 0;
  uint32_t acknowledged_ = 0;
};

}  // namespace

std::unique_ptr<BareClient> BareClient::Mimic(GatewayStation& station) {
  return std::make_unique<BareGatewayClient>(station.gateway);
}

std::unique_ptr<BareClient> BareClient::Mimic(V2Station& station) {
  return std::make_unique<BareRouteClient>(station.server.port(),
                                           station.plc.last_request(v2::kReadVariables));
}

std::unique_ptr<BareClient> BareClient::Mimic(UdpStation& station) {
  return std::make_unique<BareUdpClient>(station.node, station.plc.last_request(v3::kReadList));
}

}  // namespace obrinda::bench
