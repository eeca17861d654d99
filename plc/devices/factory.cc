#include "plc/devices/factory.h"

#include <atomic>

#include "plc/devices/arti/com_arti.h"
#include "plc/devices/arti3/com_arti3.h"
#include "plc/devices/direct/com_direct.h"
#include "plc/devices/gateway.h"
#include "plc/devices/gateway3/com_gateway3.h"
#include "plc/devices/sim/com_sim.h"
#include "plc/devices/sim3/com_sim3.h"

namespace obrinda {
namespace {

constinit std::atomic<const DeviceFactory*> g_replacement = nullptr;

template <typename Device>
std::unique_ptr<CPLCComBase> Make(const DeviceSetup& setup) {
  if (setup.ini != nullptr) return std::make_unique<Device>(*setup.ini, setup.logger);
  return std::make_unique<Device>(&setup.config, setup.description, setup.logger);
}

std::unique_ptr<CPLCComBase> MakeBuiltIn(const DeviceSetup& setup) {
  switch (setup.config.interface_type) {
    case IT_SIMULATION:
      if (setup.ini != nullptr) return std::make_unique<CPLCComSim>(*setup.ini, setup.logger);
      return std::make_unique<CPLCComSim>(&setup.config, setup.logger);
    case IT_ARTI:
      return Make<CPLCComARTI>(setup);
    case IT_GATEWAY:
      return Make<CPLCComGateway>(setup);
    case IT_DIRECT:
      if (setup.ini != nullptr) return std::make_unique<CPLCComDirect>(*setup.ini, setup.logger);
      return std::make_unique<CPLCComDirect>(&setup.config, setup.logger);
    case IT_GATEWAY3:
      return Make<CPLCComGateway3>(setup);
    case IT_SIMULATION3:
      return Make<CPLCComSim3>(setup);
    case IT_ARTI3:
      return Make<CPLCComARTI3>(setup);
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<CPLCComBase> MakeDevice(const DeviceSetup& setup) {
  try {
    const DeviceFactory* replacement = g_replacement;
    return replacement != nullptr ? (*replacement)(setup) : MakeBuiltIn(setup);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void ReplaceDeviceFactory(const DeviceFactory* factory) { g_replacement = factory; }

}  // namespace obrinda
