// The device of IT_DIRECT: no channel and no login, but calls into a controller runtime that it
// loads into this process.
#pragma once

#include "plc/devices/device.h"
#include "plc/devices/direct/runtime_library.h"
#include "support/symbol_list.h"

namespace obrinda {

class CPLCComDirect : public CPLCComBase {
 public:
  CPLCComDirect(const PlcIni& ini, Handle logger);
  CPLCComDirect(const PlcConfig* config, Handle logger);
  CPLCComDirect(uint32_t id, Handle logger);
  ~CPLCComDirect() override;

  DeviceResult Open() override;
  DeviceResult Close() override { return kDeviceOk; }
  DeviceResult Login() override { return kDeviceOk; }
  DeviceResult Logout() override { return kDeviceOk; }

  // Reports each new identity once.
  DeviceResult CheckProjectIds() override { return CheckIdentity(&project_id_); }
  DeviceResult GetProjectName(char*, uint32_t) override { return kDeviceFailed; }
  DeviceResult GetPlcStatus(int32_t* status) override;
  DeviceResult GetPrjInfo(const PrjInfo**) override { return kDeviceNotSupported; }

  DeviceResult LoadSymbols() override { return CheckProjectIds(); }
  DeviceResult DeleteSymbols() override;
  DeviceResult GetSymbols(const SymbolListEntry** symbols, uint32_t* count) override;

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool detect_changes) override;
  DeviceResult DeleteVarList(DeviceVarList* list) override;
  DeviceResult GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) override;
  DeviceResult GetLastDeviceError() override { return kDeviceFailed; }
  DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed,
                           platform::Lock* list_lock, bool* done, bool changes_only) override;
  DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult WriteVarList(DeviceVarList* list, const void* const* values) override;
  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override;

  DeviceResult SendService(ByteView, ByteVector*) override { return kDeviceFailed; }

 private:
  void LoadRuntime();
  // Compares the runtime's identity with the known one, which it then replaces.
  DeviceResult CheckIdentity(uint32_t* known) const;
  // Leaves a change to be reported by CheckProjectIds, whose caller drops the symbols.
  bool IsProjectUnchanged() const;

  direct::RuntimeLibrary runtime_;
  SymbolList symbols_;
};

}  // namespace obrinda
