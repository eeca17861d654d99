// One PLC's section of an ini file. The file is read once, so that what a connection and its device
// take from it belongs together, whoever rewrites the file meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/config/ini_reader.h"

namespace obrinda {

class PlcIni {
 public:
  // A pair of the keys "parameter<i>" and "value<i>".
  struct Parameter {
    std::string name;
    std::string value;
  };

  // A file that can't be read counts as empty.
  static PlcIni Read(const std::string& path, uint32_t id);
  PlcIni(std::string path, uint32_t id, std::string_view content);

  const std::string& path() const { return path_; }
  // The path up to and including its last separator.
  std::string directory() const;
  uint32_t id() const { return id_; }
  // The value of "PLC<id>" in section "Server"; without it the PLC has no section.
  const std::optional<std::string>& name() const { return name_; }

  std::optional<std::string> Text(std::string_view key) const;
  int32_t Int(std::string_view key, int32_t fallback) const;

  // The whole pairs below the count "parameters", by their numbers.
  std::vector<Parameter> Parameters() const;
  // The last parameter of that name.
  std::optional<std::string> TextParameter(std::string_view name) const;
  int32_t IntParameter(std::string_view name, int32_t fallback) const;

 private:
  std::string path_;
  uint32_t id_;
  std::optional<std::string> name_;
  IniSection section_;
};

}  // namespace obrinda
