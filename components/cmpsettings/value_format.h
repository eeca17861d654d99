// How integers and 16-bit texts are spelled as the value of a setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace obrinda::settings {

// Hexadecimal when "0x" occurs in it, else decimal, up to the first character that is no digit.
// A number too large for 32 bits keeps its low ones.
int32_t DecodeInteger(std::string_view value);

// The little-endian bytes and a closing "\00". A byte that is no ASCII character, or that means
// something in a settings file, is written as "\" and two hexadecimal digits.
std::string EncodeWideText(std::u16string_view text);
// Ends before the first 16-bit NUL.
std::u16string DecodeWideText(std::string_view value);

}  // namespace obrinda::settings
