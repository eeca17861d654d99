// Files and directories. In a name both '/' and '\' separate; all other bytes pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace obrinda::platform {

inline constexpr char kSeparators[] = "/\\";

enum class Access { kRead, kWrite, kReadWrite };
enum class Creation { kExistingOnly, kNewOnly, kExistingOrNew, kEmptiedOrNew };
// kOwnerOnly also narrows a file that exists already, where the file system lets us.
enum class Permissions { kUsual, kOwnerOnly };

struct FileStatus {
  // UTC seconds since 1970. Where no creation time is kept, the last modification stands for it.
  int64_t created = 0;
  int64_t accessed = 0;
  int64_t modified = 0;
  uint64_t size = 0;
  bool is_directory = false;
};

// A read or a write that fails may have moved some bytes before.
struct Transfer {
  size_t size = 0;
  bool ok = true;
};

// Every operation but Close fails on one that is not open. Started programs don't inherit it.
class OpenFile {
 public:
  OpenFile() = default;
  // Opens neither a directory nor a pipe.
  OpenFile(const char* name, Access access, Creation creation = Creation::kExistingOnly,
           Permissions permissions = Permissions::kUsual);
  OpenFile(OpenFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OpenFile& operator=(OpenFile other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~OpenFile() { Close(); }

  explicit operator bool() const { return descriptor_ >= 0; }

  // Fills the buffer unless the file ends first.
  Transfer Read(ByteSpan buffer);
  Transfer Write(ByteView bytes);
  bool Seek(uint64_t position);
  bool SeekToEnd();
  std::optional<uint64_t> Position() const;
  std::optional<FileStatus> Status() const;
  // Waits until what was written is on the medium.
  bool Flush();
  // False when the system reports a failure; the file is closed all the same.
  bool Close();

 private:
  int descriptor_ = -1;
};

// Also true of what can't be opened.
bool PathExists(const char* name);
bool RemoveFile(const char* name);
// Of a file or a directory; fails when the new name exists. A file may change the file system.
bool Rename(const char* old_name, const char* new_name);
// Overwrites the destination, unless that is the source itself.
bool Duplicate(const char* source, const char* destination);

enum class Replacement { kDone, kNoAccess, kFailed };

// Gives a file new content so that a power cut leaves the old or the new, whole: by way of a copy
// whose name ends in the suffix. The file keeps its owner and, with kUsual, its permissions; a link
// goes on pointing to it. kNoAccess when it is write-protected or the copy can't be created.
Replacement ReplaceContent(const char* name, const char* copy_suffix, ByteView content,
                           Permissions permissions);

struct DirectoryEntry {
  std::string name;
  FileStatus status;
};

// Sorted by name, without "." and ".."; empty when the directory can't be read.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const char* name);
// One level; fails when it exists.
bool MakeDirectory(const char* name);

enum class Removal { kDone, kNotEmpty, kFailed };

Removal RemoveEmptyDirectory(const char* name);

// Where the running program's executable lies, with a separator at the end.
std::string ProgramDirectory();

}  // namespace obrinda::platform
