#include "plc/config/records.h"

namespace obrinda {

bool PlcConfigCopy(PlcConfig* destination, const PlcConfig* source) {
  if (destination == nullptr || source == nullptr) return false;
  PlcConfig copy = *source;
  copy.logging = destination->logging;
  copy.log_filter = destination->log_filter;
  *destination = std::move(copy);
  return true;
}

int32_t DeviceDescGetInt(std::string_view name, int32_t fallback, const PlcDeviceDesc* device) {
  if (device == nullptr) return fallback;
  for (const PlcDeviceParam& parameter : device->parameters) {
    if (parameter.name != name) continue;
    const PlcParamValue& value = parameter.value;
    return value.type == PlcParamValue::kInteger ? static_cast<int32_t>(value.word) : fallback;
  }
  return fallback;
}

std::optional<std::string> DeviceDescGetString(std::string_view name, const PlcDeviceDesc* device) {
  if (device == nullptr) return std::nullopt;
  for (const PlcDeviceParam& parameter : device->parameters) {
    const PlcParamValue& value = parameter.value;
    if (parameter.name == name && value.type == PlcParamValue::kText) return value.text;
  }
  return std::nullopt;
}

}  // namespace obrinda
