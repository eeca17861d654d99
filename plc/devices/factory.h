// Makes the device that serves an interface type.
#pragma once

#include <functional>
#include <memory>

#include "plc/devices/device.h"

namespace obrinda {

// The device copies what it needs of it.
struct DeviceSetup {
  const PlcConfig& config;
  const PlcDeviceDesc* description = nullptr;  // None for the device of a network scan.
  const PlcIni* ini = nullptr;                 // When given, it stands in for the records.
  Handle logger = nullptr;
};

// Null for a type that has no device, and when memory runs out.
std::unique_ptr<CPLCComBase> MakeDevice(const DeviceSetup& setup);

using DeviceFactory = std::function<std::unique_ptr<CPLCComBase>(const DeviceSetup&)>;

// For tests: makes all devices from now on, until null is given. It stays the caller's.
void ReplaceDeviceFactory(const DeviceFactory* factory);

}  // namespace obrinda
