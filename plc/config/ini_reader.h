// The ini format of PLC configurations: "key=value" without spaces around the sign, comments behind
// ';', and sections and keys whose case matters.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace obrinda {

// Of a key that occurs twice, the first value.
using IniSection = std::map<std::string, std::string, std::less<>>;

// Empty when the file can't be read.
std::string IniReadFile(const std::string& path);

// Takes a line and its end off the front. A line of more than 255 characters comes in pieces.
std::string_view IniReadLine(std::string_view* content);

// A section begins at the first line that holds "[name]", and ends at one that holds both brackets.
IniSection IniReadSection(std::string_view name, std::string_view content);

std::optional<std::string> IniReadString(std::string_view key, const IniSection& section);
int32_t IniReadInt(std::string_view key, int32_t fallback, const IniSection& section);

// Decimal with a sign, or unsigned after "16#", "8#" or "2#"; 0 without digits.
int32_t ParseIniInt(std::string_view text);

}  // namespace obrinda
