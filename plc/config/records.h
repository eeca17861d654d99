// Copying the configuration records, and finding a device's parameters in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "obrinda/plc_config.h"

namespace obrinda {

// Copies every field but the logging flag and the log filter. False for a null argument.
bool PlcConfigCopy(PlcConfig* destination, const PlcConfig* source);

// The first parameter of that name when it is an integer, else the fallback.
int32_t DeviceDescGetInt(std::string_view name, int32_t fallback, const PlcDeviceDesc* device);
// The first text parameter of that name.
std::optional<std::string> DeviceDescGetString(std::string_view name, const PlcDeviceDesc* device);

}  // namespace obrinda
