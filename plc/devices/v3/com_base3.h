// The base of the devices for V3 controllers: every operation as V3 online services. A concrete
// device adds the way to the controller, which is Open, Close, SendService3 and the network scan.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plc/devices/device.h"
#include "plc/devices/v3/plc_address.h"
#include "plc/devices/v3/service_frame.h"
#include "plc/devices/v3/symbol_table.h"
#include "plc/devices/v3/type_cache.h"

namespace obrinda {

namespace v3 {
class BranchStack;
struct Definition;
enum class FileOutcome : uint8_t;
struct Roots;
class V3VarList;
struct VarAddress;
}  // namespace v3

class CPLCComBase3 : public CPLCComBase {
 public:
  ~CPLCComBase3() override;

  DeviceResult Open() override { return kDeviceFailed; }
  DeviceResult Close() override { return kDeviceFailed; }
  DeviceResult Login() override;
  DeviceResult Logout() override;
  uint32_t GetSessionId() const override { return session_id_; }

  DeviceResult CheckProjectIds() override { return kDeviceOk; }
  DeviceResult GetProjectName(char*, uint32_t) override { return kDeviceFailed; }
  DeviceResult GetLastDeviceError() override { return kDeviceFailed; }
  DeviceResult CheckReload(int32_t* refusal) override;
  DeviceResult SendService(ByteView request, ByteVector* reply) override;

  DeviceResult GetPlcStatus(int32_t* status) override;
  DeviceResult SetPlcStatus(int32_t status) override;
  DeviceResult GetApplicationList(const char* const** names, uint32_t* count) override;
  DeviceResult GetApplicationStatus(int32_t* status, const char* application) override;
  DeviceResult SetApplicationStatus(int32_t status, const char* application) override;
  // A controller that refuses these two gives kDeviceOk and a null record.
  DeviceResult GetPrjInfo(const PrjInfo** project) override;
  DeviceResult GetAppInfo(const char* application, const PrjInfo** project,
                          const AppInfo** info) override;

  DeviceResult LoadSymbols() override;
  DeviceResult DeleteSymbols() override;
  DeviceResult GetSymbols(const SymbolListEntry** symbols, uint32_t* count) override;

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool detect_changes) override;
  DeviceResult DeleteVarList(DeviceVarList* list) override;
  DeviceResult GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) override;
  DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed,
                           platform::Lock* list_lock, bool* done, bool changes_only) override;
  DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult GetVarListChanges(DeviceVarList* list, VarValue*** values, uint32_t* count,
                                 const uint32_t** changed, uint32_t* changed_count) override;
  DeviceResult WriteVarList(DeviceVarList* list, const void* const* values) override;
  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override;

  DeviceResult UploadFile(const char* plc_file, const char* local_file, int32_t* refusal) override;
  DeviceResult DownloadFile(const char* local_file, const char* plc_file,
                            int32_t* refusal) override;
  DeviceResult FileRename(const char* old_name, const char* new_name, int32_t* refusal) override;
  DeviceResult FileDelete(const char* name, int32_t* refusal) override;
  DeviceResult CreateDirectory(const char* name, int32_t* refusal) override;
  DeviceResult RenameDirectory(const char* old_name, const char* new_name,
                               int32_t* refusal) override;
  DeviceResult DeleteDirectory(const char* name, int32_t* refusal) override;
  DeviceResult ReadDirectory(std::unique_ptr<DirectoryList>* list, const char* base,
                             int32_t* refusal) override;

 protected:
  CPLCComBase3(const PlcIni& ini, Handle logger);
  CPLCComBase3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger);

  // Carries one whole request to the controller and waits for its reply. On kDeviceOk `reply` views
  // the bytes that arrived, at any alignment, in memory of the transport's that stays unchanged
  // until the next call or Close. The request's bytes are overwritten once the call has returned.
  virtual DeviceResult SendService3(ByteView request, ByteView* reply) = 0;

  // For Open: the size to ask a channel for, from the configured buffer_size_.
  uint32_t WantedBufferSize() const;
  // For Open: makes the buffer in which requests are put together. No request is longer than it or
  // than buffer_size_, which may still shrink. False without memory or for a senseless size.
  [[nodiscard]] bool AllocateRequestBuffer();
  // For Close. Every service fails from then on.
  void FreeRequestBuffer();

  // The longest that a transport waits for a silent controller.
  uint32_t ReplyTimeout() const;

  // For Open: looks the configured node name up with `resolve`. False when there is none or it
  // can't be resolved, which is logged under `device`, the name of the device's class.
  bool FindPlc(const char* device, const std::function<DeviceResult(const char16_t*)>& resolve);

  // Asks the controller once for each type. 0 with a null description when it has none; 1 when the
  // request was lost, kDeviceFailed for a bad argument or reply, or else the controller's result.
  int32_t GetTypeDesc(v3::TypeReference type, const v3::V3TypeDesc** description);
  // The text lasts until DeleteSymbols.
  const char* GetTypeName(const v3::BrowseNode& node);
  // In the list that GetSymbols made, whatever the case of the name.
  const SymbolListEntry* FindSymbol(std::string_view name) const;

  DeviceResult ApplicationLogin(const char* application, uint32_t* session);
  DeviceResult ApplicationLogout(uint32_t session);
  DeviceResult GetPrjInfo3(const char* application, const PrjInfo** project);

  v3::PlcAddress plc_address_;

 private:
  template <typename Parameters>
  void Configure(const Parameters& parameters);

  // The frame of every service. A reply can be read until the next request is begun.
  v3::Request Begin(v3::Service service);
  v3::Reply Send(v3::Request& request);
  template <typename Encoder, typename... Args>
  v3::Reply Call(v3::Service service, Encoder encode, const Args&... args) {
    v3::Request request = Begin(service);
    encode(request, args...);
    return Send(request);
  }
  v3::Reply Call(v3::Service service) {
    return Call(service, [](v3::Request&) {});
  }

  // A trace line with the error flag: a refused service alone puts nothing among a log's errors.
  [[gnu::format(printf, 2, 3)]] void TraceFailedStep(const char* format, ...) const;
  DeviceResult TraceExit(const char* operation, DeviceResult result) const;

  bool IdentifyDevice();
  v3::Reply SendCredentials();

  DeviceResult ListApplications(std::vector<std::string>* names, uint32_t* count);
  DeviceResult ReadApplicationStatus(int32_t* status, const char* application);
  DeviceResult WriteApplicationStatus(int32_t status, const char* application);

  bool BrowseTree(const v3::Roots& roots, v3::SymbolTable* table);
  bool BrowseTop(v3::BranchStack& pending, v3::SymbolTable* table);
  bool ExpandTypes(v3::SymbolTable* table);
  v3::TypeAnswer RequestType(v3::TypeReference type);
  void BuildSymbolList();

  int32_t DefineParts(v3::V3VarList& list, std::span<const char* const> names);
  bool FitsSymbols(const v3::V3VarList& list, std::span<const char* const> names) const;
  std::vector<v3::VarAddress> AddressesOf(std::span<const char* const> names) const;
  void TraceDefinition(const v3::Definition& definition, uint32_t flags) const;
  DeviceResult ReadParts(v3::V3VarList& list, bool changes_only);
  int32_t WriteResult(const char* operation, const v3::Reply& reply) const;
  bool WriteParts(v3::V3VarList& list, const void* const* values);
  int32_t WriteByName(std::span<const char* const> names, const void* const* values);

  v3::FileOutcome Upload(const char* plc_file, Handle local);
  v3::FileOutcome Download(Handle local, const char* plc_file);
  v3::FileOutcome ReceiveChunks(uint32_t handle, uint32_t size, Handle local);
  v3::FileOutcome SendChunks(uint32_t handle, uint32_t size, Handle local);
  v3::FileOutcome CloseFile(uint32_t handle, const char* plc_file, v3::FileOutcome transfer,
                            uint16_t also_success = ERR_OK);
  v3::FileOutcome ChangeFiles(v3::Service service, std::initializer_list<const char*> names);
  v3::FileOutcome ListDirectory(const char* base, DirectoryList* list);
  DeviceResult EndFileOperation(const char* operation, v3::FileOutcome outcome,
                                int32_t* refusal) const;

  std::string user_;
  std::string password_;
  // Variables are addressed by area and offset instead of by name.
  bool address_resolution_ = false;
  bool expand_simple_arrays_ = true;

  std::unique_ptr<uint8_t[]> request_buffer_;
  uint32_t request_buffer_size_ = 0;
  std::atomic<uint32_t> session_id_ = 0;  // Also read by a thread that makes no device call.

  std::vector<std::string> applications_;
  std::vector<const char*> application_names_;  // Into applications_.

  v3::SymbolTable symbol_table_;
  v3::TypeCache types_;
  int lost_type_requests_ = 0;                // In a row.
  std::vector<SymbolListEntry> symbol_list_;  // Its texts lie in symbol_table_ and types_.
};

}  // namespace obrinda
