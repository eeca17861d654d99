// Small helpers for 8-bit and 16-bit text. Case means ASCII case, whatever the host's locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace obrinda {

template <typename Char>
constexpr Char ToLower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
constexpr Char ToUpper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Negative, zero or positive, by the lower-case forms taken as unsigned bytes.
int StrICmp(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The first position at or after `from`, or npos.
size_t FindNoCase(std::string_view text, std::string_view part, size_t from = 0);

std::string_view Trim(std::string_view text, std::string_view characters = " \t");

// The empty text for a null pointer.
inline std::string_view TextOf(const char* text) { return text != nullptr ? text : ""; }

// Copies what fits and terminates it. False when the text was cut.
bool CopyText(std::span<char> buffer, std::string_view text);

// Each byte becomes the character of the same value; each character keeps its low byte.
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatArgs(const char* format, va_list args);
// For trace lines, which bring their own "0x": %p gives bare hexadecimal digits.
[[gnu::format(printf, 1, 0)]] std::string FormatTraceArgs(const char* format, va_list args);

}  // namespace obrinda
