// Files as the library's own code uses them: an owned handle, and whole files in one call.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "components/sysfile/sysfile.h"
#include "platform/file.h"
#include "support/bytes.h"

namespace obrinda {

// kOwnerOnly for a file that holds secrets: nobody else may read or write it.
using platform::Permissions;

class File {
 public:
  File() = default;
  File(const std::string& name, FileAccessMode mode, Permissions permissions = Permissions::kUsual);
  File(File&& other) noexcept : handle_(other.Release()) {}
  File& operator=(File other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~File() { SysFileClose(handle_); }

  explicit operator bool() const { return IsValid(handle_); }
  Handle handle() const { return handle_; }
  Handle Release() { return std::exchange(handle_, kInvalidHandle); }

  // The number of bytes read, 0 at the end; empty when the read failed.
  std::optional<size_t> Read(ByteSpan buffer);
  // False unless every byte was written.
  bool Write(ByteView bytes);

 private:
  Handle handle_ = kInvalidHandle;
};

// ERR_NO_OBJECT when it can't be opened or read whole; ERR_NO_MEMORY when it is larger than
// `max_size`, or than the memory that is left.
ResultCode ReadWholeFile(const std::string& name, size_t max_size, std::string* content);

// Writes the content under the mapped name with "_" appended, flushes it, and puts it in the file's
// place in one rename, so that a power cut leaves the old content or the new. With kUsual the file
// keeps its permissions. ERR_NO_ACCESS when the file is write-protected or the copy can't be
// created, ERR_FAILED when it can't be written or renamed; the old file is then as it was.
// ERR_FAILED too when the medium fails to store the rename. One caller at a time for each file.
ResultCode ReplaceFile(const std::string& name, ByteView content,
                       Permissions permissions = Permissions::kUsual);

}  // namespace obrinda
