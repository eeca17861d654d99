#include "arti/driver/target.h"

#include "components/syssocket/socket.h"
#include "support/text.h"

namespace obrinda::arti {
namespace {

std::optional<uint32_t> ResolveHost(const char* host) {
  uint32_t address = 0;
  if (TextOf(host).empty() || ResolveHostAddress(host, &address) != ERR_OK) return std::nullopt;
  return address;
}

Target TcpTarget(uint32_t driver_type, const ARTITcpParams& tcp, Route route = {}) {
  return {driver_type, ResolveHost(tcp.address), tcp.port, route};
}

}  // namespace

Target ResolveTarget(uint32_t driver_type, const void* params) {
  switch (driver_type) {
    case ARTI_DRIVER_L2_ROUTE_TCP: {
      const auto& routed = *static_cast<const ARTIRouteTcpParams*>(params);
      return TcpTarget(driver_type, routed.tcp, {routed.target_id, routed.route});
    }
    case ARTI_DRIVER_L4_TCP:
    case ARTI_DRIVER_L2_TCP:
      return TcpTarget(driver_type, *static_cast<const ARTITcpParams*>(params));
    case ARTI_DRIVER_L2_SERIAL:
      return {.driver_type = driver_type, .serial = *static_cast<const ARTISerialParams*>(params)};
    default:
      return {.driver_type = driver_type};
  }
}

}  // namespace obrinda::arti
