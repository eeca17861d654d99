#include "components/cmpsettings/database.h"

#include <algorithm>
#include <array>

#include "components/cmpsettings/text_format.h"
#include "components/sysfile/file.h"
#include "support/text.h"

namespace obrinda::settings {
namespace {

constexpr char kOwnSection[] = "CmpSettings";
constexpr char kManagerSection[] = "ComponentManager";
constexpr char kTemplateName[] = "Master.cfg";
constexpr char kDefaultExtension[] = ".cfg";
constexpr size_t kMaxNameLength = 254;
constexpr size_t kMaxFileSize = size_t{64} << 20;

std::string CompleteName(std::string_view name) {
  const auto contains = [&](const char* part) { return FindNoCase(name, part) != name.npos; };
  std::string complete(name);
  if (!contains(".ini") && !contains(kDefaultExtension)) complete += kDefaultExtension;
  return complete.substr(0, kMaxNameLength);
}

// Always with a directory, so that it is not mapped a second time.
std::string PathOf(const std::string& name) {
  std::array<char, kMaxNameLength + 1> path{};
  const bool placed = SysFileGetPath(name.c_str(), path.data(), path.size()) == ERR_OK;
  return placed ? path.data() : "./" + name;
}

bool PathExists(const std::string& path) { return platform::PathExists(path.c_str()); }

bool CanAppend(const std::string& path) {
  return static_cast<bool>(File(path, FileAccessMode::kAppend));
}

// A save renames over the file, which a protection that was set since loading would not stop.
bool IsReadOnly(const SettgFile& file) {
  return file.read_only || (PathExists(file.path) && !CanAppend(file.path));
}

// A file that could not be loaded may hold settings all the same.
bool HoldsNothing(const std::string& path) {
  ResultCode result = ERR_FAILED;
  return !PathExists(path) || (SysFileGetSize(path.c_str(), &result) == 0 && result == ERR_OK);
}

std::optional<SettgFile> Read(const std::string& name) {
  SettgFile file{.name = name, .path = PathOf(name), .content = {}};
  // An interrupted save may have left only its copy behind.
  if (!PathExists(file.path) && PathExists(file.path + "_")) {
    SysFileRename((file.path + "_").c_str(), file.path.c_str());
  }
  if (ReadWholeFile(file.path, kMaxFileSize, &file.content) != ERR_OK || file.content.empty()) {
    return std::nullopt;
  }
  file.read_only = !CanAppend(file.path);
  return file;
}

ResultCode Save(SettgFile& file, std::string content) {
  // It could not be loaded again.
  if (content.size() > kMaxFileSize) return ERR_NO_MEMORY;
  file.content = std::move(content);
  return ReplaceFile(file.path, AsBytes(file.content));
}

}  // namespace

ResultCode Database::Open(std::string_view main_name) {
  const std::string name = CompleteName(main_name);
  if (!Load(name)) {
    if (HoldsNothing(PathOf(name))) SysFileCopy(name.c_str(), kTemplateName, nullptr);
    if (!Load(name)) return ERR_NO_OBJECT;
  }
  LoadReferencedFiles();
  return ERR_OK;
}

std::optional<std::string_view> Database::Find(std::string_view section, std::string_view key) {
  const SettgFile* file = FileWithSection(section);
  return file != nullptr ? FindValue(file->content, section, key) : std::nullopt;
}

ResultCode Database::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsStorable(section, key, value)) return ERR_PARAMETER;
  SettgFile* file = FileWithSection(section);
  if (file == nullptr) return AddSection(section, key, value);
  if (!CanAppend(file->path)) return ERR_NO_ACCESS;
  return Save(*file, WithValue(file->content, section, key, value));
}

ResultCode Database::Remove(std::string_view section, std::string_view key) {
  SettgFile* file = FileWithSection(section);
  if (file == nullptr) return ERR_NO_OBJECT;
  if (IsReadOnly(*file)) return ERR_NO_ACCESS;
  auto content = WithoutKey(file->content, section, key);
  return content ? Save(*file, std::move(*content)) : ERR_NO_OBJECT;
}

// The numbering may begin at 0 or at 1.
void Database::LoadReferencedFiles() {
  for (int number = 0;; ++number) {
    if (const auto name = Find(kOwnSection, Format("FileReference.%d", number))) {
      Load(CompleteName(*name));
    } else if (number > 0) {
      return;
    }
  }
}

// A file that is loaded already keeps its place in the order, or loses it when it can't be read.
bool Database::Load(const std::string& name) {
  std::optional<SettgFile> file = Read(name);
  if (!file) {
    std::erase_if(files_, [&](const SettgFile& loaded) { return loaded.name == name; });
    return false;
  }
  SettgFile* loaded = FileNamed(name);
  (loaded != nullptr ? *loaded : files_.emplace_back()) = std::move(*file);
  return true;
}

SettgFile* Database::FileNamed(const std::string& name) {
  const auto found = std::ranges::find(files_, name, &SettgFile::name);
  return found != files_.end() ? &*found : nullptr;
}

SettgFile* Database::FileWithSection(std::string_view section) {
  if (const auto name = OwnFileName(section); name && FileNamed(*name) == nullptr) Load(*name);
  const auto found = std::ranges::find_if(files_, [&](const SettgFile& file) {
    return StateOfSection(file.content, section) == SectionState::kPresent;
  });
  return found != files_.end() ? &*found : nullptr;
}

// A loaded file of the section's name serves whatever its extension. A section whose name would
// lead into another directory has no file of its own.
std::optional<std::string> Database::OwnFileName(std::string_view section) const {
  if (!split_ || EqualsNoCase(section, kOwnSection) || EqualsNoCase(section, kManagerSection) ||
      section.find_first_of("/\\:") != section.npos) {
    return std::nullopt;
  }
  if (section.find('.') == section.npos) {
    const std::string stem = std::string(section) + '.';
    for (const SettgFile& file : files_) {
      if (file.name.starts_with(stem)) return file.name;
    }
  }
  return (std::string(section) + kDefaultExtension).substr(0, kMaxNameLength);
}

// Never behind a header of the same name that is commented out, where it would not be found again.
ResultCode Database::AddSection(std::string_view section, std::string_view key,
                                std::string_view value) {
  const auto lacks_section = [&](const SettgFile& file) {
    return StateOfSection(file.content, section) == SectionState::kMissing;
  };
  const auto add_to = [&](SettgFile& file) {
    return Save(file, WithValue(file.content, section, key, value));
  };

  const auto own_name = OwnFileName(section);
  if (!own_name) {
    const auto first = std::ranges::find_if(
        files_, [&](const SettgFile& file) { return !IsReadOnly(file) && lacks_section(file); });
    return first != files_.end() ? add_to(*first) : ERR_FAILED;
  }
  if (SettgFile* own = FileNamed(*own_name)) {
    if (IsReadOnly(*own)) return ERR_NO_ACCESS;
    return lacks_section(*own) ? add_to(*own) : ERR_FAILED;
  }
  SettgFile fresh{.name = *own_name, .path = PathOf(*own_name), .content = {}};
  if (IsReadOnly(fresh) || !HoldsNothing(fresh.path)) return ERR_NO_ACCESS;
  return add_to(files_.emplace_back(std::move(fresh)));
}

}  // namespace obrinda::settings
