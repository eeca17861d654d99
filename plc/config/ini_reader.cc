#include "plc/config/ini_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "components/sysfile/file.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMaxFileSize = size_t{16} << 20;
constexpr size_t kMaxLineLength = 255;

struct Radix {
  std::string_view prefix;
  int base;
};

constexpr Radix kRadixes[] = {{"16#", 16}, {"8#", 8}, {"2#", 2}};

bool Holds(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

bool TakePrefix(std::string_view* text, std::string_view prefix) {
  if (!text->starts_with(prefix)) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// Too many digits give the highest number.
uint32_t LeadingNumber(std::string_view digits, int base) {
  uint32_t number = 0;
  const auto outcome = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  return outcome.ec == std::errc::result_out_of_range ? std::numeric_limits<uint32_t>::max()
                                                      : number;
}

}  // namespace

std::string IniReadFile(const std::string& path) {
  std::string content;
  ReadWholeFile(path, kMaxFileSize, &content);
  return content;
}

std::string_view IniReadLine(std::string_view* content) {
  std::string_view line = content->substr(0, kMaxLineLength);
  line = line.substr(0, line.find_first_of("\r\n"));
  content->remove_prefix(line.size());
  if (TakePrefix(content, "\r") || TakePrefix(content, "\n")) TakePrefix(content, "\n");
  // The texts go on to functions that stop at a NUL.
  return line.substr(0, line.find('\0'));
}

IniSection IniReadSection(std::string_view name, std::string_view content) {
  const std::string heading = std::string("[").append(name).append("]");
  while (!content.empty()) {
    if (Holds(IniReadLine(&content), heading)) break;
  }

  IniSection section;
  while (!content.empty()) {
    const std::string_view line = IniReadLine(&content);
    if (Holds(line, "[") && Holds(line, "]")) break;
    const size_t sign = line.find('=');
    if (sign == std::string_view::npos || line.starts_with(';')) continue;
    section.emplace(line.substr(0, sign), line.substr(sign + 1));
  }
  return section;
}

std::optional<std::string> IniReadString(std::string_view key, const IniSection& section) {
  const auto found = section.find(key);
  if (found == section.end()) return std::nullopt;
  return found->second;
}

int32_t IniReadInt(std::string_view key, int32_t fallback, const IniSection& section) {
  const auto text = IniReadString(key, section);
  return text ? ParseIniInt(*text) : fallback;
}

int32_t ParseIniInt(std::string_view text) {
  for (const auto& [prefix, base] : kRadixes) {
    if (TakePrefix(&text, prefix)) return static_cast<int32_t>(LeadingNumber(Trim(text), base));
  }
  text = Trim(text);
  const bool negative = TakePrefix(&text, "-");
  if (!negative) TakePrefix(&text, "+");
  const uint32_t magnitude = LeadingNumber(text, 10);
  // Positive numbers keep all 32 bits, for the keys that are unsigned.
  if (!negative) return static_cast<int32_t>(magnitude);
  return static_cast<int32_t>(
      std::max<int64_t>(-int64_t{magnitude}, std::numeric_limits<int32_t>::min()));
}

}  // namespace obrinda
