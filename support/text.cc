#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace obrinda {

int StrICmp(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int difference = ToLower<uint8_t>(a[i]) - ToLower<uint8_t>(b[i]);
    if (difference != 0) return difference;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StrICmp(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view text, std::string_view part, size_t from) {
  for (size_t at = from; at <= text.size() && part.size() <= text.size() - at; ++at) {
    if (StartsWithNoCase(text.substr(at), part)) return at;
  }
  return std::string_view::npos;
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
  return text.substr(0, text.find_last_not_of(characters) + 1);
}

bool CopyText(std::span<char> buffer, std::string_view text) {
  if (buffer.empty()) return false;
  const size_t length = std::min(text.size(), buffer.size() - 1);
  std::char_traits<char>::move(buffer.data(), text.data(), length);
  buffer[length] = '\0';
  return length == text.size();
}

std::u16string Widen(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  std::ranges::transform(text, wide.begin(), [](char c) { return static_cast<uint8_t>(c); });
  return wide;
}

std::string Narrow(std::u16string_view text) {
  std::string narrow(text.size(), '\0');
  std::ranges::transform(text, narrow.begin(), [](char16_t c) { return static_cast<char>(c); });
  return narrow;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatArgs(format, args);
  va_end(args);
  return text;
}

std::string FormatArgs(const char* format, va_list args) {
  va_list measured;
  va_copy(measured, args);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  std::string text(std::max(length, 0), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string FormatTraceArgs(const char* format, va_list args) {
  std::string adapted = format;
  for (size_t at = adapted.find('%'); at != std::string::npos; at = adapted.find('%', at + 2)) {
    if (adapted[at + 1] == 'p') adapted.replace(at + 1, 1, "08zX");
  }
  // The format was checked where the caller wrote it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return FormatArgs(adapted.c_str(), args);
#pragma GCC diagnostic pop
}

}  // namespace obrinda
