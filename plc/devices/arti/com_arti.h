// The device of IT_ARTI: a V2 controller over TCP or a serial line, through the symbolic layer.
#pragma once

#include <optional>
#include <vector>

#include "plc/devices/arti/entry_table.h"
#include "plc/devices/arti/link_config.h"
#include "plc/devices/device.h"

namespace obrinda {

class CPLCComARTI : public CPLCComBase {
 public:
  CPLCComARTI(const PlcIni& ini, Handle logger);
  CPLCComARTI(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger);
  CPLCComARTI(uint32_t id, Handle logger);
  ~CPLCComARTI() override;

  DeviceResult Open() override;
  DeviceResult Close() override;
  DeviceResult Login() override;
  DeviceResult Logout() override;

  DeviceResult CheckProjectIds() override;
  DeviceResult GetProjectName(char*, uint32_t) override { return kDeviceFailed; }
  DeviceResult GetPlcStatus(int32_t* status) override;

  DeviceResult LoadSymbols() override;
  DeviceResult DeleteSymbols() override;
  // Loads them first if need be. Direct addresses are not among them.
  DeviceResult GetSymbols(const SymbolListEntry** symbols, uint32_t* count) override;

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool detect_changes) override;
  DeviceResult DeleteVarList(DeviceVarList* list) override;
  DeviceResult GetLastDeviceError() override;
  DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed,
                           platform::Lock* list_lock, bool* done, bool changes_only) override;
  DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) override;
  DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult WriteVarList(DeviceVarList* list, const void* const* values) override;
  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override;

  DeviceResult SendService(ByteView request, ByteVector* reply) override;
  // Both wait for a transfer that another connection runs over the same link.
  DeviceResult UploadFile(const char* plc_file, const char* local_file, int32_t* refusal) override;
  DeviceResult DownloadFile(const char* local_file, const char* plc_file,
                            int32_t* refusal) override;
  // The controller is big-endian when this or the device's parameter says so.
  void SetTargetByteOrder(bool motorola) override;

  virtual bool LoadEntryTable();
  virtual uint32_t GetRequestFlags() const;

 protected:
  ArtiLinkConfig link_;
  ARTIEntryTable entries_;

 private:
  void FinishConstruction();
  DeviceResult OpenChannel();
  void AdaptBufferSize(int32_t controller_size);
  DeviceResult LoadFromFirstSource();
  DeviceResult LoadFromController();
  void CheckLoadedSymbols();
  void ForgetSymbols();

  uint8_t motorola() const { return target_order_ == ByteOrder::kBig ? 1 : 0; }

  // Calls a function of the symbolic layer on the channel. Answers 0, or why it failed.
  template <typename Function, typename... Args>
  DeviceResult Call(Function* function, Args... args) {
    if (function == nullptr || entries_.SymARTIGetLastError == nullptr) return kDeviceFailed;
    if (function(channel_, args...) != 0) return kDeviceOk;
    const DeviceResult error = entries_.SymARTIGetLastError(channel_);
    return error < 0 ? error : kDeviceFailed;
  }

  // What a login learns holds for that connection alone: the next controller may be another.
  const uint32_t configured_buffer_size_ = buffer_size_;
  bool symbols_loaded_ = false;
  std::optional<std::vector<SymbolListEntry>> symbols_;  // Their texts are the symbolic layer's.
};

}  // namespace obrinda
