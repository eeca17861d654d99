// The one interface through which CVelmor talks to a controller, whatever the interface type. It
// builds the V2 online services on SendService, and leaves the rest to the concrete devices.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "obrinda/plc_config.h"
#include "obrinda/plc_info.h"
#include "obrinda/symbol.h"
#include "platform/sync.h"
#include "plc/config/plc_ini.h"
#include "plc/devices/device_result.h"
#include "plc/trace.h"
#include "support/byte_order.h"
#include "support/bytes.h"

namespace obrinda {

// A variable list as a device defined it. It owns the values that were handed out and nothing else:
// it may outlive its connection, its symbols and its device, and its destructor touches none of
// them. After Close or DeleteSymbols it is never given to the device again.
class DeviceVarList : Pinned {
 public:
  virtual ~DeviceVarList() = default;
};

// Called on a thread of the network stack, for each node and once at the end, and never after the
// device's destructor has returned, which waits for a call that is under way. The device must not
// be deleted from inside it. The owner is only passed on.
using ScanCallback = void (*)(void* owner, PlcScanResult* result);

// Whether the array and all its entries are there.
template <typename T>
bool AllGiven(const T* const* array, size_t count) {
  return array != nullptr && std::count(array, array + count, nullptr) == 0;
}

// Has no lock: the caller lets one thread in at a time. Every operation ends in bounded time.
// `refusal` takes the service result: 0, or why the controller or the local file said no.
class CPLCComBase : Pinned {
 public:
  virtual ~CPLCComBase();

  // The type code (TYPE_* and TYPE_CLASS_*) of an IEC type name.
  static uint32_t GetTypeClass(std::string_view type_name, uint32_t size);

  virtual InitResult GetInitResult() const { return init_result_; }
  virtual DeviceResult ScanNetwork(void* owner, ScanCallback callback);
  virtual DeviceResult SetConfig(const PlcConfig* config, const PlcDeviceDesc* device);
  virtual void SetLogger(Handle logger) { trace_.set_logger(logger); }
  virtual void SetLogging(bool on, uint32_t filter) { trace_.Switch(on, filter); }
  // From any thread.
  [[gnu::format(printf, 4, 5)]] virtual void LogPrint(uint32_t log_class, ResultCode error_id,
                                                      const char* format, ...) const;

  virtual DeviceResult Open() = 0;
  virtual DeviceResult Close() = 0;
  virtual DeviceResult Login() = 0;
  virtual DeviceResult Logout() = 0;

  virtual DeviceResult SetProjectName(const char* name);
  // kDeviceOk when the loaded symbols match the controller's project.
  virtual DeviceResult CheckProjectIds() = 0;
  virtual uint32_t GetProjectId() const { return project_id_; }
  virtual DeviceResult GetProjectName(char* buffer, uint32_t size) = 0;

  virtual DeviceResult GetPlcStatus(int32_t* status);
  virtual DeviceResult SetPlcStatus(int32_t status);
  // The names stay the device's until the next call that asks for them.
  virtual DeviceResult GetApplicationList(const char* const** names, uint32_t* count);
  virtual DeviceResult GetApplicationStatus(int32_t* status, const char* application);
  virtual DeviceResult SetApplicationStatus(int32_t status, const char* application);

  virtual DeviceResult LoadSymbols() = 0;
  virtual DeviceResult LoadSymbolsOffline();
  virtual DeviceResult DeleteSymbols() = 0;
  // The array stays the device's until DeleteSymbols or Close. A null `symbols` asks for the count.
  virtual DeviceResult GetSymbols(const SymbolListEntry** symbols, uint32_t* count) = 0;
  virtual DeviceResult ReservedSlot24();

  // Null on failure.
  virtual std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                                       bool detect_changes) = 0;
  // Gives back what the controller holds for the list; its memory goes with the object.
  virtual DeviceResult DeleteVarList(DeviceVarList* list) = 0;
  virtual DeviceResult GetLastDeviceError();
  // The data bytes of each value record that the list hands out, in the order of its names. A
  // device that sizes its records only at the first read answers what none of them will fall below.
  virtual DeviceResult GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count);
  // Starts a read. Unless it is `done` at once, the device sets `completed` when it is.
  virtual DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed,
                                   platform::Lock* list_lock, bool* done, bool changes_only) = 0;
  // Reads the list and hands out its values.
  virtual DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) = 0;
  // Hand out what the last SendVarList read.
  virtual DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values,
                                        uint32_t* count) = 0;
  virtual DeviceResult GetVarListChanges(DeviceVarList* list, VarValue*** values, uint32_t* count,
                                         const uint32_t** changed, uint32_t* changed_count);
  virtual DeviceResult WriteVarList(DeviceVarList* list, const void* const* values) = 0;
  virtual DeviceResult WriteVars(const char* const* names, uint32_t count,
                                 const void* const* values) = 0;

  // One raw request and its whole reply.
  virtual DeviceResult SendService(ByteView request, ByteVector* reply) = 0;

  virtual void SetTargetByteOrder(bool motorola);
  virtual DeviceResult SetTimeout(uint32_t ms);
  virtual uint32_t GetTimeout() const { return timeout_; }
  virtual int32_t GetChannel() const { return channel_; }

  virtual DeviceResult UploadFile(const char* plc_file, const char* local_file, int32_t* refusal);
  virtual DeviceResult DownloadFile(const char* local_file, const char* plc_file, int32_t* refusal);
  virtual DeviceResult FileRename(const char* old_name, const char* new_name, int32_t* refusal);
  virtual DeviceResult FileDelete(const char* name, int32_t* refusal);
  virtual DeviceResult CreateDirectory(const char* name, int32_t* refusal);
  virtual DeviceResult RenameDirectory(const char* old_name, const char* new_name,
                                       int32_t* refusal);
  virtual DeviceResult DeleteDirectory(const char* name, int32_t* refusal);
  virtual DeviceResult ReadDirectory(std::unique_ptr<DirectoryList>* list, const char* base,
                                     int32_t* refusal);
  virtual DeviceResult CheckReload(int32_t* refusal);
  // The records stay the device's until the next of these two calls.
  virtual DeviceResult GetPrjInfo(const PrjInfo** project);
  virtual DeviceResult GetAppInfo(const char* application, const PrjInfo** project,
                                  const AppInfo** info);

  virtual bool IsSymbolListSorted() const { return true; }
  virtual uint32_t GetSessionId() const { return 0; }

 protected:
  CPLCComBase(const PlcIni& ini, Handle logger);
  CPLCComBase(const PlcConfig* config, Handle logger);
  CPLCComBase(uint32_t id, Handle logger);

  // The two kinds of line that most of a device's log consists of.
  [[gnu::format(printf, 2, 3)]] void TraceLine(const char* format, ...) const;
  [[gnu::format(printf, 2, 3)]] void TraceFailure(const char* format, ...) const;

  uint32_t id_;
  std::optional<std::string> ini_directory_;  // Only for a device made from an ini file.
  int32_t channel_ = -1;
  // Also set and read by a thread that makes no device call.
  std::atomic<uint32_t> timeout_ = 10000;
  uint32_t tries_ = 3;
  uint32_t buffer_size_ = 0;  // 0 leaves it to the concrete device.
  ByteOrder target_order_ = ByteOrder::kLittle;
  bool precheck_identity_ = true;
  InitResult init_result_ = InitResult::kNotMade;
  Trace trace_;
  uint32_t project_id_ = 0;
  PrjInfo project_info_;
  AppInfo application_info_;

 private:
  // Empty when the exchange failed or brought no reply.
  ByteVector Exchange(ByteView request);
  // For the requests whose reply is a bare result.
  DeviceResult RunFileService(const std::optional<ByteVector>& request, int32_t* refusal);
  // Both answer the service result.
  int32_t ReceiveFile(const char* plc_file, const char* local_file);
  int32_t SendFile(const char* local_file, const char* plc_file);
};

}  // namespace obrinda
