#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/posix/file_system.h"
#include "support/scope.h"

namespace obrinda::platform {
namespace {

// Less what the process's mask takes away.
constexpr mode_t kDirectoryMode = 0777;

// Null at the end, and after a failure, which errno then shows.
const dirent* NextEntry(DIR* directory) {
  errno = 0;
  return readdir(directory);
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> ListDirectory(const char* name) {
  DIR* directory = opendir(NativeName(name).c_str());
  if (directory == nullptr) return std::nullopt;
  const ScopeExit close([&] { closedir(directory); });

  std::vector<DirectoryEntry> entries;
  while (const dirent* entry = NextEntry(directory)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    // A link that leads nowhere is an entry all the same.
    const auto status = StatusAt(dirfd(directory), entry->d_name, 0);
    entries.push_back({std::string(entry_name), status.value_or(FileStatus{})});
  }
  if (errno != 0) return std::nullopt;
  std::ranges::sort(entries, {}, &DirectoryEntry::name);
  return entries;
}

bool MakeDirectory(const char* name) {
  return mkdir(NativeName(name).c_str(), kDirectoryMode) == 0;
}

Removal RemoveEmptyDirectory(const char* name) {
  if (rmdir(NativeName(name).c_str()) == 0) return Removal::kDone;
  return errno == ENOTEMPTY || errno == EEXIST ? Removal::kNotEmpty : Removal::kFailed;
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return "./";
  const std::string_view program(path, length);
  return std::string(program.substr(0, program.rfind('/') + 1));
}

}  // namespace obrinda::platform
