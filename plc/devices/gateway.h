// The device of IT_GATEWAY. The library can't reach a V2 controller through a gateway, so CVelmor
// refuses this device when it connects, and every operation fails.
#pragma once

#include "plc/devices/device.h"

namespace obrinda {

class CPLCComGateway : public CPLCComBase {
 public:
  CPLCComGateway(const PlcIni& ini, Handle logger) : CPLCComBase(ini, logger) {}
  CPLCComGateway(const PlcConfig* config, const PlcDeviceDesc*, Handle logger)
      : CPLCComBase(config, logger) {}
  CPLCComGateway(uint32_t id, Handle logger) : CPLCComBase(id, logger) {}

  InitResult GetInitResult() const override { return InitResult::kNotSupported; }

  DeviceResult Open() override { return kDeviceFailed; }
  DeviceResult Close() override { return kDeviceFailed; }
  DeviceResult Login() override { return kDeviceFailed; }
  DeviceResult Logout() override { return kDeviceFailed; }

  DeviceResult SetProjectName(const char*) override { return kDeviceFailed; }
  DeviceResult CheckProjectIds() override { return kDeviceFailed; }
  DeviceResult GetProjectName(char*, uint32_t) override { return kDeviceFailed; }

  DeviceResult LoadSymbols() override { return kDeviceFailed; }
  DeviceResult DeleteSymbols() override { return kDeviceFailed; }
  DeviceResult GetSymbols(const SymbolListEntry**, uint32_t*) override { return kDeviceFailed; }

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const*, uint32_t, bool) override {
    return nullptr;
  }
  DeviceResult DeleteVarList(DeviceVarList*) override { return kDeviceFailed; }
  DeviceResult GetLastDeviceError() override { return kDeviceFailed; }
  DeviceResult SendVarList(DeviceVarList*, platform::Event*, platform::Lock*, bool*,
                           bool) override {
    return kDeviceFailed;
  }
  DeviceResult GetVarList(DeviceVarList*, VarValue***, uint32_t*) override { return kDeviceFailed; }
  DeviceResult GetVarListValues(DeviceVarList*, VarValue***, uint32_t*) override {
    return kDeviceFailed;
  }
  DeviceResult WriteVarList(DeviceVarList*, const void* const*) override { return kDeviceFailed; }
  DeviceResult WriteVars(const char* const*, uint32_t, const void* const*) override {
    return kDeviceFailed;
  }

  // Makes the online services fail too.
  DeviceResult SendService(ByteView, ByteVector*) override { return kDeviceFailed; }

  // NOLINTNEXTLINE(bugprone-virtual-near-miss)
  virtual DeviceResult ReservedSlot54() { return kDeviceFailed; }
  virtual DeviceResult ReservedSlot55() { return kDeviceFailed; }
};

}  // namespace obrinda
