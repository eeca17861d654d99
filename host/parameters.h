// The host's parameter text, and the configuration that it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "obrinda/plc_config.h"

namespace obrinda::host {

// At this level CVelmor writes its own log too.
inline constexpr int kHighestDebugLevel = 6;

struct Parameters {
  InterfaceType interface_type = IT_GATEWAY3;
  uint32_t timeout_ms = 3000;
  int debug_level = 0;
  std::string address;       // Of the gateway, or of the V2 controller.
  std::string node_address;  // Of the V3 controller.
  std::string prefix;        // In upper case.
};

Parameters ParseParameters(std::string_view text);

struct Configuration {
  PlcConfig plc;
  PlcDeviceDesc device;
};

// Empty when an address is missing.
std::optional<Configuration> ConfigurationOf(const Parameters& parameters);

}  // namespace obrinda::host
