// The mapped file behind an object that processes share by name. Its users are known by their locks
// on it, which the kernel drops when they die: a file without users counts as absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/descriptor.h"
#include "support/bytes.h"

namespace obrinda::platform {

// Makes every wait on a named event look again at the clock, and at whether its task is to end.
void WakeNamedWaits();

// A path in the folder that OBRINDA_SHM_DIR names, whatever the name holds. Each kind of object is
// a name space of its own.
std::string NamedFilePath(std::string_view kind, std::string_view name);

class NamedFile : Pinned {
 public:
  enum class IfAbsent : uint8_t { kCreate, kFail };

  // A new file holds `size` zero bytes; one that exists keeps its size, which must not be less.
  // Null when refused.
  static std::unique_ptr<NamedFile> Open(std::string path, size_t size, IfAbsent if_absent);

  explicit NamedFile(std::string path) : path_(std::move(path)) {}
  // The last user removes the file.
  ~NamedFile();

  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }
  // The whole file, at the start of a page.
  ByteSpan bytes() const { return bytes_; }

  // A claim that one NamedFile has at a time, and loses when it is closed or its process dies.
  bool TryClaim();
  void ReleaseClaim();

 private:
  bool OpenAtGate(IfAbsent if_absent);
  bool Join(size_t size, IfAbsent if_absent);
  bool Map(size_t least_size);

  std::string path_;
  Descriptor file_;
  ByteSpan bytes_;
  bool existed_ = false;
};

}  // namespace obrinda::platform
