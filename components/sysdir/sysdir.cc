#include "components/sysdir/sysdir.h"

#include "components/cm/component.h"
#include "components/sysfile/file_times.h"
#include "platform/file.h"
#include "support/text.h"

namespace obrinda {
namespace {

using Entries = std::vector<platform::DirectoryEntry>;

constexpr size_t kMaxNameLength = 259;
// Leaves room for "\*.*".
constexpr size_t kMaxListedNameLength = 255;
constexpr char kPlaceholder[] = "Dummy.txt";
constexpr size_t kNone = std::string_view::npos;

// The entries as they were at the open.
struct Listing {
  Entries entries;
  size_t next = 0;
};

constexpr ApiEntry kApi[] = {
    Wrapper<SysDirOpen>("sysdiropen"),
    Wrapper<SysDirRead>("sysdirread"),
    Wrapper<SysDirClose>("sysdirclose"),
    Wrapper<SysDirCreate>("sysdircreate"),
    Wrapper<SysDirDelete>("sysdirdelete"),
    Wrapper<SysDirRename>("sysdirrename"),
    Wrapper<SysDirGetCurrent>("sysdirgetcurrent"),
    Wrapper<SysDirSetCurrent>("sysdirsetcurrent"),
    OBRINDA_FUNCTION(SysDirOpen),
    OBRINDA_FUNCTION(SysDirRead),
    OBRINDA_FUNCTION(SysDirClose),
    OBRINDA_FUNCTION(SysDirCreate),
    OBRINDA_FUNCTION(SysDirDelete),
    OBRINDA_FUNCTION(SysDirRename),
    OBRINDA_FUNCTION(SysDirGetCurrent),
    OBRINDA_FUNCTION(SysDirSetCurrent),
};
constexpr Component kSysDir{.id = ComponentId::kSysDir, .api = kApi};

ResultCode CheckName(const char* name) {
  if (name == nullptr) return ERR_PARAMETER;
  return std::string_view(name).size() > kMaxNameLength ? ERR_FAILED : ERR_OK;
}

// Only the last '*' is ever tried again, so no pattern takes more than quadratic time.
bool MatchesWhole(std::string_view pattern, std::string_view name) {
  size_t at = 0;
  size_t star = kNone;
  size_t star_end = 0;
  for (size_t i = 0; i < name.size();) {
    const char wanted = at < pattern.size() ? pattern[at] : '\0';
    if (wanted == '*') {
      star = at++;
      star_end = i;
    } else if (wanted == '?' || ToLower(wanted) == ToLower(name[i])) {
      ++at;
      ++i;
    } else if (star != kNone) {
      at = star + 1;
      i = ++star_end;
    } else {
      return false;
    }
  }
  return pattern.find_first_not_of('*', at) == kNone;
}

// "Any extension" includes none, so that "*.*" is everything.
bool Matches(std::string_view pattern, std::string_view name) {
  constexpr std::string_view kAnyExtension = ".*";
  if (MatchesWhole(pattern, name)) return true;
  return pattern.ends_with(kAnyExtension) &&
         MatchesWhole(pattern.substr(0, pattern.size() - kAnyExtension.size()), name);
}

Entries ListMatches(std::string_view path) {
  const size_t separator = path.find_last_of(platform::kSeparators);
  const size_t start = separator == kNone ? 0 : separator + 1;
  const std::string directory(start == 0 ? "." : path.substr(0, start));
  Entries entries = platform::ListDirectory(directory.c_str()).value_or(Entries{});
  std::erase_if(entries,
                [&](const auto& entry) { return !Matches(path.substr(start), entry.name); });
  return entries;
}

Entries ListAll(const std::string& directory) {
  auto entries = platform::ListDirectory(directory.c_str());
  if (entries && entries->empty()) {
    const platform::OpenFile placeholder((directory + '\\' + kPlaceholder).c_str(),
                                         platform::Access::kRead, platform::Creation::kNewOnly);
    entries = platform::ListDirectory(directory.c_str());
  }
  return std::move(entries).value_or(Entries{});
}

// False when the name was cut.
bool GiveNext(Listing& listing, char* name, int32_t size, DirInfo* info) {
  const platform::DirectoryEntry& entry = listing.entries[listing.next++];
  if (info != nullptr) {
    *info = {.times = LocalTimesOf(entry.status),
             .size = static_cast<uint32_t>(entry.status.size),
             .flags = entry.status.is_directory ? kDirInfoDirectory : 0};
  }
  return name != nullptr && size > 0 && CopyText({name, static_cast<size_t>(size)}, entry.name);
}

bool RemoveLonePlaceholder(const std::string& directory) {
  const auto entries = platform::ListDirectory(directory.c_str());
  return entries && entries->size() == 1 && EqualsNoCase(entries->front().name, kPlaceholder) &&
         platform::RemoveFile((directory + '\\' + entries->front().name).c_str());
}

}  // namespace

extern "C" OBRINDA_API ResultCode SysDir__Entry(ComponentInitRecord* record) {
  return Attach<kSysDir>(record);
}

Handle SysDirOpen(const char* name, char* entry, int32_t size, DirInfo* info, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const std::string_view path = name;
  const bool is_pattern = path.find_first_of("*?") != kNone;
  if (path.size() > (is_pattern ? kMaxNameLength : kMaxListedNameLength)) {
    return Answer(kInvalidHandle, result, ERR_EXHAUSTED);
  }
  auto listing = CatchingExhaustion(nullptr, [&] {
    return std::make_unique<Listing>(
        Listing{is_pattern ? ListMatches(path) : ListAll(path.empty() ? "." : name)});
  });
  if (listing == nullptr) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  if (listing->entries.empty()) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  GiveNext(*listing, entry, size, info);
  return Answer(listing.release(), result, ERR_OK);
}

ResultCode SysDirRead(Handle listing, char* entry, int32_t size, DirInfo* info) {
  if (!IsValid(listing) || entry == nullptr || size <= 0) return ERR_PARAMETER;
  auto& open = *static_cast<Listing*>(listing);
  if (open.next == open.entries.size()) return ERR_NO_MORE_ENTRIES;
  return GiveNext(open, entry, size, info) ? ERR_OK : ERR_BUFFER_SIZE;
}

ResultCode SysDirClose(Handle listing) {
  if (IsValid(listing)) std::unique_ptr<Listing>(static_cast<Listing*>(listing)).reset();
  return ERR_OK;
}

ResultCode SysDirCreate(const char* name) {
  if (const ResultCode refusal = CheckName(name)) return refusal;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    std::string path = name;
    if (path == "visu") path = platform::ProgramDirectory() + path;
    return platform::MakeDirectory(path.c_str()) ? ERR_OK : ERR_FAILED;
  });
}

ResultCode SysDirDelete(const char* name) {
  if (const ResultCode refusal = CheckName(name)) return refusal;
  const platform::Removal removal = platform::RemoveEmptyDirectory(name);
  if (removal == platform::Removal::kDone) return ERR_OK;
  if (removal != platform::Removal::kNotEmpty) return ERR_FAILED;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    const bool removed = RemoveLonePlaceholder(name) &&
                         platform::RemoveEmptyDirectory(name) == platform::Removal::kDone;
    return removed ? ERR_OK : ERR_FAILED;
  });
}

ResultCode SysDirRename(const char* old_name, const char* new_name) {
  if (const ResultCode refusal = CheckName(old_name)) return refusal;
  if (const ResultCode refusal = CheckName(new_name)) return refusal;
  return platform::Rename(old_name, new_name) ? ERR_OK : ERR_FAILED;
}

ResultCode SysDirGetCurrent(char*, int32_t) { return ERR_FAILED; }

ResultCode SysDirSetCurrent(const char*) { return ERR_FAILED; }

}  // namespace obrinda
