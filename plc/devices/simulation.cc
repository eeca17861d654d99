#include "plc/devices/simulation.h"

#include <algorithm>
#include <cstdarg>
#include <utility>

#include "components/sysfile/file.h"
#include "components/sysfile/path_tables.h"
#include "support/text.h"
#include "support/var_values.h"

namespace obrinda {
namespace {

constexpr size_t kMaxSymbolFileSize = size_t{256} << 20;

uint32_t CellSize(const SymbolListEntry& symbol) { return std::max(symbol.size, 1U); }

DeviceResult AnswerFileService(ResultCode result, int32_t* refusal) {
  return Answer(kDeviceOk, refusal, result == ERR_OK ? kDeviceOk : kDeviceFailed);
}

}  // namespace

struct SimulationDevice::List final : DeviceVarList {
  uint32_t generation = 0;
  std::vector<uint32_t> indexes;
  VarValues values;
};

SimulationDevice::SimulationDevice(const PlcIni& ini, Handle logger)
    : CPLCComBase(ini, logger), project_(ini.Text("project").value_or("")) {
  if (ini.name()) init_result_ = InitResult::kReady;
}

SimulationDevice::SimulationDevice(const PlcConfig* config, Handle logger)
    : CPLCComBase(config, logger) {
  if (config == nullptr) return;
  project_ = config->project;
  init_result_ = InitResult::kReady;
}

SimulationDevice::SimulationDevice(uint32_t id, std::string project, Handle logger)
    : CPLCComBase(id, logger), project_(std::move(project)) {
  init_result_ = InitResult::kReady;
}

void SimulationDevice::TraceError(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(kLogDeviceTrace, ERR_FAILED, format, args);
  va_end(args);
}

DeviceResult SimulationDevice::GetProjectName(char* buffer, uint32_t size) {
  if (project_.empty() || buffer == nullptr) return kDeviceFailed;
  CopyText({buffer, size}, project_);
  return kDeviceOk;
}

DeviceResult SimulationDevice::GetPlcStatus(int32_t* status) {
  if (status != nullptr) *status = status_;
  return kDeviceOk;
}

DeviceResult SimulationDevice::SetPlcStatus(int32_t status) {
  status_ = status;
  return kDeviceOk;
}

std::optional<std::string> SimulationDevice::ProjectPath() const {
  if (project_.empty()) return std::nullopt;
  if (MappedName(project_.c_str()).has_directory()) return project_;
  // Without an ini file, the bare name means the working directory.
  return ini_directory_.value_or("") + project_;
}

std::optional<std::string> SimulationDevice::ReadSymbolFile(const std::string& path,
                                                            const char* device,
                                                            const char* kind) const {
  std::string content;
  const ResultCode result = ReadWholeFile(path, kMaxSymbolFileSize, &content);
  if (result == ERR_NO_MEMORY) {
    TraceError("%s::LoadSymbols: %s %s is too large", device, kind, path.c_str());
  } else if (result != ERR_OK) {
    TraceError("%s::LoadSymbols: Unable to open %s %s", device, kind, path.c_str());
  } else if (content.empty()) {
    TraceError("%s::LoadSymbols: %s %s has size 0", device, kind, path.c_str());
  } else {
    TraceLine("%s::LoadSymbols: %s %s opened successful", device, kind, path.c_str());
    return content;
  }
  return std::nullopt;
}

bool SimulationDevice::SetSymbols(SymbolList symbols) {
  std::vector<uint32_t> offsets;
  offsets.reserve(symbols.size());
  uint32_t total = 0;
  for (const SymbolListEntry& symbol : symbols.entries()) {
    if (CellSize(symbol) > kMaxValueBytes - total) return false;
    offsets.push_back(total);
    total += CellSize(symbol);
  }
  cells_ = ByteVector(total);
  cell_offsets_ = std::move(offsets);
  symbols_ = std::move(symbols);
  ++generation_;
  return true;
}

DeviceResult SimulationDevice::DeleteSymbols() {
  return SetSymbols({}) ? kDeviceOk : kDeviceFailed;
}

ByteSpan SimulationDevice::Cell(uint32_t index) {
  return ByteSpan(cells_).subspan(cell_offsets_[index], CellSize(symbols_[index]));
}

uint32_t SimulationDevice::ValueSize(const SymbolListEntry& symbol) const {
  return CellSize(symbol);
}

void SimulationDevice::WriteCell(uint32_t index, const void* value) {
  const ByteSpan cell = Cell(index);
  std::ranges::copy(AsBytes(value, cell.size()), cell.begin());
}

SimulationDevice::List* SimulationDevice::Current(DeviceVarList* list) const {
  auto* own = static_cast<List*>(list);
  return own != nullptr && own->generation == generation_ ? own : nullptr;
}

std::unique_ptr<DeviceVarList> SimulationDevice::DefineVarList(const char* const* names,
                                                               uint32_t count, bool) {
  if (names == nullptr) return nullptr;
  auto list = std::make_unique<List>();
  list->generation = generation_;
  std::vector<uint32_t> sizes;
  for (const char* name : std::span(names, count)) {
    const auto index = name != nullptr ? symbols_.Find(name) : std::nullopt;
    if (!index) return nullptr;
    list->indexes.push_back(*index);
    sizes.push_back(ValueSize(symbols_[*index]));
  }
  if (!list->values.Allocate(sizes)) return nullptr;
  return list;
}

DeviceResult SimulationDevice::DeleteVarList(DeviceVarList* list) {
  return list != nullptr ? kDeviceOk : kDeviceFailed;
}

DeviceResult SimulationDevice::GetVarListSizes(DeviceVarList* list, uint32_t* sizes,
                                               uint32_t count) {
  auto* own = static_cast<List*>(list);
  if (own == nullptr || sizes == nullptr || count < own->values.count()) return kDeviceFailed;
  for (uint32_t i = 0; i < own->values.count(); ++i) sizes[i] = own->values.size(i);
  return kDeviceOk;
}

DeviceResult SimulationDevice::SendVarList(DeviceVarList*, platform::Event*, platform::Lock*,
                                           bool* done, bool) {
  if (done != nullptr) *done = true;
  return kDeviceOk;
}

DeviceResult SimulationDevice::GetVarList(DeviceVarList* list, VarValue*** values,
                                          uint32_t* count) {
  List* own = Current(list);
  if (own == nullptr || values == nullptr || count == nullptr) return kDeviceFailed;
  for (size_t i = 0; i < own->indexes.size(); ++i) {
    VarValue& value = own->values[i];
    std::ranges::copy(Cell(own->indexes[i]), value.data);
    value.word = 0;
    value.valid = 1;
  }
  *values = own->values.records();
  *count = own->values.count();
  return kDeviceOk;
}

DeviceResult SimulationDevice::GetVarListValues(DeviceVarList* list, VarValue*** values,
                                                uint32_t* count) {
  return GetVarList(list, values, count);
}

DeviceResult SimulationDevice::WriteVarList(DeviceVarList* list, const void* const* values) {
  const List* own = Current(list);
  if (own == nullptr || values == nullptr) return kDeviceFailed;
  for (size_t i = 0; i < own->indexes.size(); ++i) {
    if (values[i] == nullptr) return kDeviceFailed;
    WriteCell(own->indexes[i], values[i]);
  }
  return kDeviceOk;
}

DeviceResult SimulationDevice::UploadFile(const char* plc_file, const char* local_file,
                                          int32_t* refusal) {
  return AnswerFileService(SysFileCopy(local_file, plc_file, nullptr), refusal);
}

DeviceResult SimulationDevice::DownloadFile(const char* local_file, const char* plc_file,
                                            int32_t* refusal) {
  return AnswerFileService(SysFileCopy(plc_file, local_file, nullptr), refusal);
}

DeviceResult SimulationDevice::FileRename(const char* old_name, const char* new_name,
                                          int32_t* refusal) {
  return AnswerFileService(SysFileRename(old_name, new_name), refusal);
}

DeviceResult SimulationDevice::FileDelete(const char* name, int32_t* refusal) {
  return AnswerFileService(SysFileDelete(name), refusal);
}

DeviceResult SimulationDevice::ReadDirectory(std::unique_ptr<DirectoryList>*, const char*,
                                             int32_t* refusal) {
  return Answer(kDeviceOk, refusal, kDeviceNotSupported);
}

}  // namespace obrinda
