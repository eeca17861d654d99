// The layout of a settings file: "[section]" headers, "key=value" lines and ";" comments. Names
// match in any case. Lines are written with CR LF and may end in a bare LF. Any bytes are safe to
// pass, and an edit leaves all that it is not about as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obrinda::settings {

// Only the first header of a name counts, so one that is commented out hides all after it.
enum class SectionState { kMissing, kCommentedOut, kPresent };
SectionState StateOfSection(std::string_view text, std::string_view section);

// A view into the text, without the blanks and quotes around the value.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// False when the entry would not read back whole, or would change how other lines are read.
bool IsStorable(std::string_view section, std::string_view key, std::string_view value);

// Replaces the value, or adds the key, or adds the section. The entry must be storable, and the
// section not commented out.
std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// Drops the key's whole line. Empty when there is no such key.
std::optional<std::string> WithoutKey(std::string_view text, std::string_view section,
                                      std::string_view key);

}  // namespace obrinda::settings
