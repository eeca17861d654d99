// The stand-in gateway on a TCP port of 127.0.0.1.
//
//   v3::Controller plc(v3::NumberedProject(100));
//   v3::TcpGateway gateway(plc);  // at the address "0001", on gateway.port()
#pragma once

#include "tests/peers/common/tcp_listener.h"
#include "tests/peers/gateway/gateway.h"

namespace obrinda::peers::v3 {

// The listener is the later base, so that its threads end before the gateway does. A Stop closes
// the channels; the controllers keep their values.
class TcpGateway : public Gateway, public TcpListener {
 public:
  explicit TcpGateway(std::vector<GatewayNode> nodes, GatewayOptions options = {},
                      uint16_t port = 0)
      : Gateway(std::move(nodes), options),
        TcpListener(
            [gateway = static_cast<Gateway*>(this)](Stream& stream) { gateway->Serve(stream); },
            port) {}
  explicit TcpGateway(Controller& controller, GatewayOptions options = {}, uint16_t port = 0)
      : TcpGateway({GatewayNode{&controller}}, options, port) {}
};

}  // namespace obrinda::peers::v3
