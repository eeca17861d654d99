// What the implementations of files and of directories share.
#pragma once

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>

#include "platform/file.h"

namespace obrinda::platform {

// A name as the system wants it. One that is too long becomes the empty name, which nothing has.
class NativeName {
 public:
  explicit NativeName(std::string_view name) {
    if (name.size() >= sizeof text_) name = {};
    *std::replace_copy(name.begin(), name.end(), text_, '\\', '/') = '\0';
  }

  const char* c_str() const { return text_; }

 private:
  char text_[PATH_MAX];
};

// The arguments are those of fstatat.
std::optional<FileStatus> StatusAt(int directory, const char* name, int flags);

}  // namespace obrinda::platform
