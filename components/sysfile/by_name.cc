// Everything that is done to a file by its name, each with and without the mapping.
#include <algorithm>
#include <array>

#include "components/cmpchecksum/cmpchecksum.h"
#include "components/sysfile/file_times.h"
#include "components/sysfile/opening.h"
#include "components/sysfile/path_tables.h"
#include "components/sysfile/sysfile.h"
#include "support/scope.h"
#include "support/text.h"

namespace obrinda {
namespace {

// Part of the value that SysFileGenerateCRC gives.
constexpr uint32_t kCrcBlockSize = 256;

struct CrcVariant {
  uint32_t (*update)(uint32_t crc, const void* data, uint32_t size);
  uint32_t (*finish)(uint32_t crc);
};

ResultCode GenerateCrc(const char* name, uint32_t length, uint32_t* crc, CrcVariant variant) {
  if (crc == nullptr) return ERR_PARAMETER;
  const Handle file = SysFileOpen(name, FileAccessMode::kRead, nullptr);
  if (!IsValid(file)) return ERR_PARAMETER;
  const ScopeExit close([&] { SysFileClose(file); });

  ResultCode result = ERR_OK;
  const uint32_t size = SysFileGetSizeByHandle(file, &result);
  uint32_t left = length == 0 ? size : std::min(length, size);
  uint32_t sum = CRC32Init();
  std::array<uint8_t, kCrcBlockSize> block;
  while (left > 0 && result == ERR_OK) {
    const uint32_t wanted = std::min(left, kCrcBlockSize);
    sum = variant.update(sum, block.data(), SysFileRead(file, block.data(), wanted, &result));
    left -= wanted;
  }
  *crc = variant.finish(sum);
  return result;
}

}  // namespace

uint32_t SysFileGetSize_(const char* name, ResultCode* result) {
  const Handle file = SysFileOpen_(name, FileAccessMode::kRead, result);
  if (!IsValid(file)) return 0;
  const ScopeExit close([&] { SysFileClose(file); });
  return SysFileGetSizeByHandle(file, result);
}

uint32_t SysFileGetSize(const char* name, ResultCode* result) {
  return SysFileGetSize_(MappedName(name).c_str(), result);
}

ResultCode SysFileGetTime_(const char* name, FileTimes* times) {
  if (times == nullptr) return ERR_PARAMETER;
  const Handle file = SysFileOpen_(name, FileAccessMode::kRead, nullptr);
  if (!IsValid(file)) return ERR_PARAMETER;
  const ScopeExit close([&] { SysFileClose(file); });
  const auto status = PlatformFileOf(file).Status();
  if (!status) return ERR_FAILED;
  *times = LocalTimesOf(*status);
  return ERR_OK;
}

ResultCode SysFileGetTime(const char* name, FileTimes* times) {
  return SysFileGetTime_(MappedName(name).c_str(), times);
}

ResultCode SysFileDelete_(const char* name) {
  if (name == nullptr) return ERR_PARAMETER;
  return platform::RemoveFile(name) ? ERR_OK : ERR_FAILED;
}

ResultCode SysFileDelete(const char* name) {
  const MappedName mapped(name);
  return mapped.cut() ? ERR_FAILED : SysFileDelete_(mapped.c_str());
}

ResultCode SysFileRename_(const char* old_name, const char* new_name) {
  if (old_name == nullptr || new_name == nullptr) return ERR_PARAMETER;
  return platform::Rename(old_name, new_name) ? ERR_OK : ERR_FAILED;
}

ResultCode SysFileRename(const char* old_name, const char* new_name) {
  const MappedName from(old_name);
  const MappedName to(new_name);
  return from.cut() || to.cut() ? ERR_FAILED : SysFileRename_(from.c_str(), to.c_str());
}

ResultCode SysFileCopy_(const char* destination, const char* source, uint32_t* copied) {
  if (destination == nullptr || source == nullptr) return ERR_PARAMETER;
  if (!platform::Duplicate(source, destination)) return ERR_FAILED;
  ResultCode result = ERR_OK;
  if (copied != nullptr) *copied = SysFileGetSize_(source, &result);
  return result;
}

ResultCode SysFileCopy(const char* destination, const char* source, uint32_t* copied) {
  const MappedName to(destination);
  const MappedName from(source);
  return to.cut() || from.cut() ? ERR_FAILED : SysFileCopy_(to.c_str(), from.c_str(), copied);
}

ResultCode SysFileGetPath(const char* name, char* buffer, int32_t size) {
  if (TextOf(name).empty() || buffer == nullptr || size <= 0) return ERR_PARAMETER;
  const MappedName mapped(name);
  CopyText({buffer, static_cast<size_t>(size)}, mapped.c_str());
  return mapped.has_directory() ? ERR_OK : ERR_FAILED;
}

ResultCode SysFileGenerateCRC(const char* name, uint32_t length, uint32_t* crc) {
  return GenerateCrc(name, length, crc, {CRC32Update, CRC32Finish});
}

ResultCode SysFileGenerateCRC2(const char* name, uint32_t length, uint32_t* crc) {
  return GenerateCrc(name, length, crc, {CRC32Update2, CRC32Finish2});
}

ResultCode SysFileGenerateCRC2_(const char*, uint32_t, uint32_t*) { return ERR_NOT_IMPLEMENTED; }

}  // namespace obrinda
