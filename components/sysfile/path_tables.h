// The two tables that place a bare file name in a directory by its extension: "FilePath" for every
// caller, and before it "IecFilePath" for controller programs. Any thread, at any time.
#pragma once

#include <cstddef>

namespace obrinda {

inline constexpr size_t kMaxPathLength = 254;

// From the settings.
void LoadPathTables();
void ClearPathTables();
// The FilePath table outlives the stop, since logs are written to the very end.
void ClearIecPathTable();

// A name after the FilePath table.
class MappedName {
 public:
  explicit MappedName(const char* name);

  // Null for a null name.
  const char* c_str() const { return given_ ? text_ : nullptr; }
  bool has_directory() const { return has_directory_; }
  // It was too long, and is now the name of another file.
  bool cut() const { return cut_; }

 private:
  char text_[kMaxPathLength + 1];
  bool given_;
  bool has_directory_;
  bool cut_;
};

// A name after the IecFilePath table, on its way to the FilePath table.
class IecName {
 public:
  explicit IecName(const char* name);

  // Null for a null name.
  const char* c_str() const { return given_ ? text_ : nullptr; }

 private:
  // One character more than fits a MappedName, which can then tell that it is cut.
  char text_[kMaxPathLength + 2];
  bool given_;
};

}  // namespace obrinda
