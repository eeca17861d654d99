// What the two simulation devices share. They have no controller: the symbols come from a file
// that the project's name leads to, and each has a cell of its own that keeps what was written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plc/devices/device.h"
#include "support/symbol_list.h"

namespace obrinda {

class SimulationDevice : public CPLCComBase {
 public:
  // For the cells of all symbols together.
  static constexpr uint32_t kMaxValueBytes = uint32_t{256} << 20;

  DeviceResult Open() override { return kDeviceOk; }
  DeviceResult Close() override { return kDeviceOk; }
  DeviceResult Login() override { return kDeviceOk; }
  DeviceResult Logout() override { return kDeviceOk; }

  DeviceResult GetProjectName(char* buffer, uint32_t size) override;
  DeviceResult GetPlcStatus(int32_t* status) override;
  DeviceResult SetPlcStatus(int32_t status) override;

  DeviceResult DeleteSymbols() override;

  // A list serves until the symbols are deleted or loaded again.
  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool detect_changes) override;
  DeviceResult DeleteVarList(DeviceVarList* list) override;
  DeviceResult GetVarListSizes(DeviceVarList* list, uint32_t* sizes, uint32_t count) override;
  DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed,
                           platform::Lock* list_lock, bool* done, bool changes_only) override;
  DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values, uint32_t* count) override;
  DeviceResult WriteVarList(DeviceVarList* list, const void* const* values) override;

  DeviceResult SendService(ByteView, ByteVector*) override { return kDeviceNotSupported; }

  // The controller's files are local ones.
  DeviceResult UploadFile(const char* plc_file, const char* local_file, int32_t* refusal) override;
  DeviceResult DownloadFile(const char* local_file, const char* plc_file,
                            int32_t* refusal) override;
  DeviceResult FileRename(const char* old_name, const char* new_name, int32_t* refusal) override;
  DeviceResult FileDelete(const char* name, int32_t* refusal) override;
  DeviceResult ReadDirectory(std::unique_ptr<DirectoryList>* list, const char* base,
                             int32_t* refusal) override;
  DeviceResult GetPrjInfo(const PrjInfo**) override { return kDeviceNotSupported; }

 protected:
  SimulationDevice(const PlcIni& ini, Handle logger);
  SimulationDevice(const PlcConfig* config, Handle logger);
  SimulationDevice(uint32_t id, std::string project, Handle logger);

  // A failure that is logged in the class of the traces.
  [[gnu::format(printf, 2, 3)]] void TraceError(const char* format, ...) const;

  // Where the project's file lies. Empty without a project name.
  std::optional<std::string> ProjectPath() const;
  // Empty when there is nothing to parse. Logs the outcome under the name of the `device` class,
  // calling the file a `kind`.
  std::optional<std::string> ReadSymbolFile(const std::string& path, const char* device,
                                            const char* kind) const;

  // Replaces the symbols, and gives each a zeroed cell of its size, or of one byte for size 0.
  // False, with nothing changed, beyond kMaxValueBytes.
  [[nodiscard]] bool SetSymbols(SymbolList symbols);
  SymbolList& symbols() { return symbols_; }
  uint32_t CellOffset(uint32_t index) const { return cell_offsets_[index]; }
  ByteSpan Cell(uint32_t index);

  // The data bytes of the symbol's value record; never fewer than its cell has.
  virtual uint32_t ValueSize(const SymbolListEntry& symbol) const;
  // Takes a value that is written through a list.
  virtual void WriteCell(uint32_t index, const void* value);

 private:
  struct List;

  // Null unless the list was defined over the present symbols.
  List* Current(DeviceVarList* list) const;

  std::string project_;
  int32_t status_ = 0;
  SymbolList symbols_;
  std::vector<uint32_t> cell_offsets_;
  ByteVector cells_;
  uint32_t generation_ = 0;  // Counts the changes of the symbols.
};

}  // namespace obrinda
