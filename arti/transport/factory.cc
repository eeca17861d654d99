#include "arti/transport/factory.h"

#include "arti/transport/serial_driver.h"
#include "arti/transport/tcp_drivers.h"

namespace obrinda::arti {
namespace {

std::shared_ptr<ARTIDriver> DriverFor(const Target& target) {
  switch (target.driver_type) {
    case ARTI_DRIVER_L2_ROUTE_TCP:
      return std::make_shared<ARTIDriverL2RouteTcp>(target);
    case ARTI_DRIVER_L4_TCP:
      return std::make_shared<ARTIDriverL4Tcp>(target);
    case ARTI_DRIVER_L2_TCP:
      // Smaller blocks would gain nothing here, so the step is a whole one.
      return std::make_shared<ARTIDriverL2Tcp>(target, ARTIDriverL2::kDefaultBlockSize);
    case ARTI_DRIVER_L2_SERIAL:
      return std::make_shared<ARTIDriverL2Serial>(target);
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<ARTIDriver> CreateDriver(const Target& target, Handle logger) {
  auto driver = CatchingExhaustion(nullptr, [&] { return DriverFor(target); });
  if (driver) driver->SetLogger(logger);
  return driver;
}

}  // namespace obrinda::arti
