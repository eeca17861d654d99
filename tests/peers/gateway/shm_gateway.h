// The stand-in gateway behind the comm driver "SharedMemory". There is room for one at a time.
#pragma once

#include "tests/peers/gateway/gateway.h"
#include "tests/peers/gateway/shm_listener.h"

namespace obrinda::peers::v3 {

// The listener is the later base, so that its threads end before the gateway does.
class ShmGateway : public Gateway, public ShmListener {
 public:
  explicit ShmGateway(std::vector<GatewayNode> nodes, GatewayOptions options = {})
      : Gateway(std::move(nodes), options),
        ShmListener(
            [gateway = static_cast<Gateway*>(this)](Stream& stream) { gateway->Serve(stream); }) {}
  explicit ShmGateway(Controller& controller, GatewayOptions options = {})
      : ShmGateway({GatewayNode{&controller}}, options) {}

  std::vector<std::string> complaints() const {
    std::vector<std::string> all = Gateway::complaints();
    for (std::string& text : slot_complaints()) all.push_back(std::move(text));
    return all;
  }
};

}  // namespace obrinda::peers::v3
