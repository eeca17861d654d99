#include "components/sysfile/file.h"

#include <array>

#include "components/sysfile/opening.h"
#include "components/sysfile/path_tables.h"
#include "support/scope.h"

namespace obrinda {
namespace {

constexpr char kCopySuffix[] = "_";
constexpr size_t kReadBlockSize = 4096;

}  // namespace

File::File(const std::string& name, FileAccessMode mode, Permissions permissions)
    : handle_(OpenMapped(name.c_str(), mode, permissions, nullptr)) {}

std::optional<size_t> File::Read(ByteSpan buffer) {
  if (!*this) return std::nullopt;
  const platform::Transfer transfer = PlatformFileOf(handle_).Read(buffer);
  if (!transfer.ok) return std::nullopt;
  return transfer.size;
}

bool File::Write(ByteView bytes) { return *this && PlatformFileOf(handle_).Write(bytes).ok; }

ResultCode ReadWholeFile(const std::string& name, size_t max_size, std::string* content) {
  File file(name, FileAccessMode::kRead);
  const auto status = file ? PlatformFileOf(file.handle()).Status() : std::nullopt;
  if (!status) return ERR_NO_OBJECT;
  if (status->size > max_size) return ERR_NO_MEMORY;

  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    std::string whole;
    whole.reserve(static_cast<size_t>(status->size));
    // The size is only a forecast: the file may be growing.
    std::array<uint8_t, kReadBlockSize> block;
    while (const auto count = file.Read(block)) {
      if (*count > max_size - whole.size()) return ERR_NO_MEMORY;
      whole += AsText({block.data(), *count});
      if (*count < block.size()) {
        *content = std::move(whole);
        return ERR_OK;
      }
    }
    return ERR_NO_OBJECT;
  });
}

ResultCode ReplaceFile(const std::string& name, ByteView content, Permissions permissions) {
  using platform::Replacement;
  const MappedName mapped(name.c_str());
  if (mapped.cut()) return ERR_NO_ACCESS;

  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    const std::string full_name = FullName(mapped.c_str());
    MakeDirectoryOf(full_name);
    const Replacement outcome =
        platform::ReplaceContent(full_name.c_str(), kCopySuffix, content, permissions);
    if (outcome == Replacement::kNoAccess) return ERR_NO_ACCESS;
    return outcome == Replacement::kDone ? ERR_OK : ERR_FAILED;
  });
}

}  // namespace obrinda
