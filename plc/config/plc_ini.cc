#include "plc/config/plc_ini.h"

#include <map>
#include <utility>

namespace obrinda {
namespace {

constexpr std::string_view kParameterKey = "parameter";

}  // namespace

PlcIni PlcIni::Read(const std::string& path, uint32_t id) { return {path, id, IniReadFile(path)}; }

PlcIni::PlcIni(std::string path, uint32_t id, std::string_view content)
    : path_(std::move(path)),
      id_(id),
      name_(IniReadString("PLC" + std::to_string(id), IniReadSection("Server", content))) {
  if (name_) section_ = IniReadSection("PLC:" + *name_, content);
}

std::string PlcIni::directory() const { return path_.substr(0, path_.find_last_of("\\/") + 1); }

std::optional<std::string> PlcIni::Text(std::string_view key) const {
  return IniReadString(key, section_);
}

int32_t PlcIni::Int(std::string_view key, int32_t fallback) const {
  return IniReadInt(key, fallback, section_);
}

std::vector<PlcIni::Parameter> PlcIni::Parameters() const {
  // Goes by the keys that are there, since the count may be any number.
  const int32_t count = Int("parameters", 0);
  std::map<int32_t, Parameter> numbered;
  for (const auto& [key, name] : section_) {
    if (!key.starts_with(kParameterKey)) continue;
    const std::string digits = key.substr(kParameterKey.size());
    const int32_t number = ParseIniInt(digits);
    if (number < 0 || number >= count || digits != std::to_string(number)) continue;
    if (auto value = Text("value" + digits)) numbered[number] = {name, std::move(*value)};
  }

  std::vector<Parameter> parameters;
  parameters.reserve(numbered.size());
  for (auto& [number, parameter] : numbered) parameters.push_back(std::move(parameter));
  return parameters;
}

std::optional<std::string> PlcIni::TextParameter(std::string_view name) const {
  std::optional<std::string> value;
  for (Parameter& parameter : Parameters()) {
    if (parameter.name == name) value = std::move(parameter.value);
  }
  return value;
}

int32_t PlcIni::IntParameter(std::string_view name, int32_t fallback) const {
  const auto text = TextParameter(name);
  return text ? ParseIniInt(*text) : fallback;
}

}  // namespace obrinda
