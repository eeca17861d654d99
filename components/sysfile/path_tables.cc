#include "components/sysfile/path_tables.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "components/cm/component.h"
#include "components/cmpsettings/cmpsettings.h"
#include "platform/thread.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr char kSection[] = "SysFile";
constexpr size_t kMaxFilePathRows = 5;
constexpr size_t kMaxExtensionsLength = 99;

struct FilePathEntry {
  char directory[kMaxPathLength + 1];
  char extensions[kMaxExtensionsLength + 1];
};

using Rows = std::span<const FilePathEntry>;

// Guards the three below. No other lock is taken inside it. Only in a Shelter, since a task that
// was suspended with it would stop every use of a file name.
constinit std::mutex g_mutex;
constinit std::array<FilePathEntry, kMaxFilePathRows> g_file_paths{};
constinit size_t g_file_path_count = 0;
constinit ComponentState<std::vector<FilePathEntry>> g_iec_file_paths;

// "directory" or "directory, extensions".
FilePathEntry ParseRow(std::string_view text) {
  FilePathEntry row{};
  const size_t comma = text.find(',');
  std::string directory(text.substr(0, comma));
  bool ended = directory.ends_with('/');
  if (comma != std::string_view::npos) {
    ended = ended || directory.ends_with('\\');
    CopyText(row.extensions, Trim(text.substr(comma + 1), " "));
  }
  // No directory means the working directory, not the root.
  if (!ended && !directory.empty()) directory += '/';
  CopyText(row.directory, directory);
  return row;
}

// The key itself may be missing; the numbered keys count until the first gap.
std::vector<FilePathEntry> ReadRows(const char* key, size_t max_rows) {
  std::vector<FilePathEntry> rows;
  const auto add = [&](const std::string& row_key) {
    const auto text = FindTextSetting(kSection, row_key, kMaxPathLength);
    if (text) rows.push_back(ParseRow(*text));
    return text.has_value();
  };
  add(key);
  for (int number = 1; rows.size() < max_rows; ++number) {
    if (!add(Format("%s.%d", key, number))) break;
  }
  return rows;
}

bool NamesDirectory(std::string_view name) {
  return name.find_first_of(":/\\") != std::string_view::npos;
}

// Null when the name stays as it is.
const FilePathEntry* RowFor(Rows rows, std::string_view name) {
  if (name.empty() || NamesDirectory(name)) return nullptr;
  const size_t dot = name.rfind('.');
  const FilePathEntry* general = nullptr;
  for (const FilePathEntry& row : rows) {
    const std::string_view extensions = row.extensions;
    if (dot != std::string_view::npos &&
        extensions.find(name.substr(dot)) != std::string_view::npos) {
      return &row;
    }
    if (extensions.empty() && general == nullptr) general = &row;
  }
  return general;
}

// False when the buffer, which holds any directory, is too short for the name behind it.
bool Place(const FilePathEntry* row, std::string_view name, std::span<char> buffer) {
  const std::string_view directory = row != nullptr ? row->directory : "";
  CopyText(buffer, directory);
  return CopyText(buffer.subspan(directory.size()), name);
}

}  // namespace

void LoadPathTables() {
  const auto file_paths = ReadRows("FilePath", kMaxFilePathRows);
  auto iec_file_paths = ReadRows("IecFilePath", SIZE_MAX);
  const platform::ShelteredGuard guard(g_mutex);
  std::ranges::copy(file_paths, g_file_paths.begin());
  g_file_path_count = file_paths.size();
  g_iec_file_paths.Create(std::move(iec_file_paths));
}

void ClearPathTables() {
  const platform::ShelteredGuard guard(g_mutex);
  g_file_path_count = 0;
  g_iec_file_paths.Destroy();
}

void ClearIecPathTable() {
  const platform::ShelteredGuard guard(g_mutex);
  g_iec_file_paths.Destroy();
}

MappedName::MappedName(const char* name) : given_(name != nullptr) {
  const std::string_view text = TextOf(name);
  const platform::ShelteredGuard guard(g_mutex);
  const FilePathEntry* row = RowFor({g_file_paths.data(), g_file_path_count}, text);
  has_directory_ = row != nullptr || NamesDirectory(text);
  cut_ = !Place(row, text, text_);
}

IecName::IecName(const char* name) : given_(name != nullptr) {
  const std::string_view text = TextOf(name);
  const platform::ShelteredGuard guard(g_mutex);
  Place(g_iec_file_paths ? RowFor(*g_iec_file_paths, text) : nullptr, text, text_);
}

}  // namespace obrinda
