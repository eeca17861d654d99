// The three drivers whose link protocol runs over a TCP connection.
#pragma once

#include <optional>

#include "arti/link/level2.h"
#include "arti/link/level2_route.h"
#include "arti/link/level4.h"
#include "arti/transport/tcp_socket.h"

namespace obrinda::arti {

template <typename Link>
class TcpDriver final : public Link {
 public:
  template <typename... Args>
  explicit TcpDriver(const Target& target, Args... args) : Link(target, args...) {}
  ~TcpDriver() override { this->Close(); }

 private:
  // The route plays no part: the controllers behind one address share the connection.
  Match MatchesLine(const Target& other) const override {
    if (other.port != this->target().port) return Match::kOtherTarget;
    if (!other.address) return Match::kConflict;
    return other.address == this->target().address ? Match::kSameTarget : Match::kOtherTarget;
  }

  bool OpenTransport() override {
    const Target& target = this->target();
    return target.address &&
           socket_.emplace(this->GetBufferSize()).Connect(*target.address, target.port);
  }

  void CloseTransport() override { socket_.reset(); }
  void Interrupt() override { socket_->Shutdown(); }
  void SetTransportTimeout(uint32_t timeout_ms) override { socket_->SetSocketTimeout(timeout_ms); }
  size_t ReceiveRaw(ByteSpan buffer) override { return socket_->Receive(buffer); }
  size_t SendRaw(ByteView data) override { return socket_->Send(data); }

  std::optional<ARTITcpSocket> socket_;
};

using ARTIDriverL2RouteTcp = TcpDriver<ARTIDriverL2Route>;
using ARTIDriverL4Tcp = TcpDriver<ARTIDriverL4>;
using ARTIDriverL2Tcp = TcpDriver<ARTIDriverL2>;

}  // namespace obrinda::arti
