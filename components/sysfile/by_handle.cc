// Opening a file, and everything that is done through its handle.
#include <iterator>
#include <memory>

#include "components/sysfile/opening.h"
#include "components/sysfile/path_tables.h"
#include "components/sysfile/sysfile.h"
#include "support/scope.h"

namespace obrinda {
namespace {

using platform::Access;
using platform::Creation;
using platform::Permissions;

struct FileRecord {
  std::string name;
  FileAccessMode mode;
  FileState state = FileState::kOpen;
  platform::OpenFile file;
  bool name_was_cut = false;
};

struct ModeRule {
  Access access;
  Creation creation;
};

// In the order of FileAccessMode.
constexpr ModeRule kModeRules[] = {
    {Access::kRead, Creation::kExistingOnly},      {Access::kWrite, Creation::kEmptiedOrNew},
    {Access::kWrite, Creation::kExistingOnly},     {Access::kReadWrite, Creation::kExistingOnly},
    {Access::kReadWrite, Creation::kEmptiedOrNew}, {Access::kReadWrite, Creation::kExistingOrNew},
};

FileRecord& RecordOf(Handle file) { return *static_cast<FileRecord*>(file); }

ResultCode ResultOf(bool ok) { return ok ? ERR_OK : ERR_FAILED; }

uint32_t AnswerTransfer(platform::Transfer transfer, ResultCode* result) {
  return Answer(static_cast<uint32_t>(transfer.size), result, ResultOf(transfer.ok));
}

platform::OpenFile OpenByRule(const std::string& name, ModeRule rule, Permissions permissions) {
  platform::OpenFile file(name.c_str(), rule.access, rule.creation, permissions);
  if (file || !MakeDirectoryOf(name)) return file;
  return {name.c_str(), rule.access, rule.creation, permissions};
}

Handle Open(const char* name, FileAccessMode mode, Permissions permissions, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const auto rule = static_cast<size_t>(mode);
  if (rule >= std::size(kModeRules)) return Answer(kInvalidHandle, result, ERR_FAILED);

  Handle handle = kInvalidHandle;
  const ResultCode outcome = CatchingExhaustion(ERR_NO_MEMORY, [&] {
    auto record = std::make_unique<FileRecord>(FileRecord{FullName(name), mode});
    record->file = OpenByRule(record->name, kModeRules[rule], permissions);
    if (!record->file) return ERR_NO_OBJECT;
    if (mode == FileAccessMode::kAppend && !record->file.SeekToEnd()) return ERR_NO_OBJECT;
    handle = record.release();
    return ERR_OK;
  });
  return Answer(handle, result, outcome);
}

}  // namespace

std::string FullName(const char* name) {
  constexpr std::string_view kBesideProgram = "visu/";
  if (!std::string_view(name).starts_with(kBesideProgram)) return name;
  return platform::ProgramDirectory() + "visu\\" + (name + kBesideProgram.size());
}

bool MakeDirectoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash != std::string::npos && platform::MakeDirectory(name.substr(0, slash).c_str());
}

platform::OpenFile& PlatformFileOf(Handle file) { return RecordOf(file).file; }

Handle OpenMapped(const char* name, FileAccessMode mode, Permissions permissions,
                  ResultCode* result) {
  const MappedName mapped(name);
  if (mapped.cut() && mode != FileAccessMode::kRead) {
    return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  }
  const Handle file = Open(mapped.c_str(), mode, permissions, result);
  if (IsValid(file)) RecordOf(file).name_was_cut = mapped.cut();
  return file;
}

Handle SysFileOpen(const char* name, FileAccessMode mode, ResultCode* result) {
  return OpenMapped(name, mode, Permissions::kUsual, result);
}

Handle SysFileOpen_(const char* name, FileAccessMode mode, ResultCode* result) {
  return Open(name, mode, Permissions::kUsual, result);
}

ResultCode SysFileClose(Handle file) {
  if (!IsValid(file)) return ERR_PARAMETER;
  const std::unique_ptr<FileRecord> record(&RecordOf(file));
  return ResultOf(record->file.Close());
}

uint32_t SysFileRead(Handle file, void* buffer, uint32_t size, ResultCode* result) {
  if (!IsValid(file) || buffer == nullptr) return Answer(0U, result, ERR_PARAMETER);
  return AnswerTransfer(PlatformFileOf(file).Read({static_cast<uint8_t*>(buffer), size}), result);
}

uint32_t SysFileWrite(Handle file, const void* data, uint32_t size, ResultCode* result) {
  if (!IsValid(file) || data == nullptr || size == 0) return Answer(0U, result, ERR_PARAMETER);
  return AnswerTransfer(PlatformFileOf(file).Write(AsBytes(data, size)), result);
}

ResultCode SysFileFlush(Handle file) {
  if (!IsValid(file)) return ERR_PARAMETER;
  return ResultOf(PlatformFileOf(file).Flush());
}

ResultCode SysFileSetPos(Handle file, uint32_t position) {
  if (!IsValid(file)) return ERR_PARAMETER;
  return ResultOf(PlatformFileOf(file).Seek(position));
}

ResultCode SysFileGetPos(Handle file, uint32_t* position) {
  if (!IsValid(file) || position == nullptr) return ERR_PARAMETER;
  const auto current = PlatformFileOf(file).Position();
  if (!current || *current > UINT32_MAX) return ERR_FAILED;
  *position = static_cast<uint32_t>(*current);
  return ERR_OK;
}

uint32_t SysFileGetSizeByHandle(Handle file, ResultCode* result) {
  if (!IsValid(file)) return Answer(0U, result, ERR_PARAMETER);
  const auto status = PlatformFileOf(file).Status();
  if (!status || status->size > UINT32_MAX) return Answer(0U, result, ERR_FAILED);
  return Answer(static_cast<uint32_t>(status->size), result, ERR_OK);
}

ResultCode SysFileEOF(Handle file) {
  if (!IsValid(file)) return ERR_PARAMETER;
  const auto status = PlatformFileOf(file).Status();
  const auto position = PlatformFileOf(file).Position();
  return ResultOf(status && position && *position >= status->size);
}

FileState SysFileGetStatus(Handle file, ResultCode* result) {
  if (!IsValid(file)) return Answer(FileState::kGone, result, ERR_PARAMETER);
  const FileRecord& record = RecordOf(file);
  return Answer(record.state, result, record.file ? ERR_OK : ERR_NO_OBJECT);
}

const char* SysFileGetName(Handle file, ResultCode* result) {
  if (!IsValid(file)) return Answer(nullptr, result, ERR_PARAMETER);
  return Answer(RecordOf(file).name.c_str(), result, ERR_OK);
}

ResultCode SysFileDeleteByHandle(Handle file) {
  if (!IsValid(file)) return ERR_PARAMETER;
  FileRecord& record = RecordOf(file);
  record.file.Close();
  record.state = FileState::kGone;
  return record.name_was_cut ? ERR_FAILED : SysFileDelete_(record.name.c_str());
}

}  // namespace obrinda
