// The loaded settings files, in the order in which they are searched. Its user does the locking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/cm/types.h"

namespace obrinda::settings {

struct SettgFile {
  std::string name;
  // Where it was read from. The "FilePath" settings come into force only after the main file has
  // been loaded, and must not send its changes to another place.
  std::string path;
  std::string content;
  bool read_only = false;
};

class Database {
 public:
  // Loads the main file and those that it refers to. After ERR_NO_OBJECT it has no files.
  ResultCode Open(std::string_view main_name);

  // Lets each component keep its section in a file named after it.
  void set_split(bool split) { split_ = split; }

  // The view lasts until the next call.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key);
  // Both save the file at once. When that fails, the change stays in memory.
  ResultCode Set(std::string_view section, std::string_view key, std::string_view value);
  ResultCode Remove(std::string_view section, std::string_view key);

 private:
  void LoadReferencedFiles();
  bool Load(const std::string& name);
  SettgFile* FileNamed(const std::string& name);
  SettgFile* FileWithSection(std::string_view section);
  std::optional<std::string> OwnFileName(std::string_view section) const;
  ResultCode AddSection(std::string_view section, std::string_view key, std::string_view value);

  std::vector<SettgFile> files_;
  bool split_ = false;
};

}  // namespace obrinda::settings
