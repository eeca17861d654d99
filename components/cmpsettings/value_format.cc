#include "components/cmpsettings/value_format.h"

#include <charconv>

#include "support/text.h"

namespace obrinda::settings {
namespace {

constexpr size_t kMaxIntegerLength = 49;
constexpr std::string_view kHexPrefix = "0x";
constexpr char kEscape = '\\';
constexpr size_t kEscapeDigits = 2;

uint32_t LeadingNumber(std::string_view text, int radix) {
  uint32_t number = 0;
  for (const char& character : text) {
    uint32_t digit = 0;
    if (std::from_chars(&character, &character + 1, digit, radix).ec != std::errc()) break;
    number = number * radix + digit;
  }
  return number;
}

void AppendByte(std::string& value, uint8_t byte) {
  constexpr uint8_t kLastAscii = 127;
  // Blanks are dropped from the front of a value, but not from within it.
  const std::string_view reserved = value.empty() ? "\\\r\n\";[ \t" : "\\\r\n\";[";
  const auto character = static_cast<char>(byte);
  if (byte == 0 || byte > kLastAscii || reserved.find(character) != std::string_view::npos) {
    value += Format("\\%02x", byte);
  } else {
    value += character;
  }
}

// Zero at the end of the value.
uint8_t TakeByte(std::string_view& value) {
  if (value.empty()) return 0;
  const char first = value.front();
  value.remove_prefix(1);
  if (first != kEscape) return first;
  const std::string_view digits = value.substr(0, kEscapeDigits);
  value.remove_prefix(digits.size());
  return static_cast<uint8_t>(LeadingNumber(digits, 16));
}

}  // namespace

int32_t DecodeInteger(std::string_view value) {
  value = value.substr(0, kMaxIntegerLength);
  const bool hexadecimal = value.find(kHexPrefix) != std::string_view::npos;
  const bool negative = value.starts_with('-');
  if (negative || value.starts_with('+')) value.remove_prefix(1);
  if (value.starts_with(kHexPrefix)) value.remove_prefix(kHexPrefix.size());
  const uint32_t magnitude = LeadingNumber(value, hexadecimal ? 16 : 10);
  return static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
}

std::string EncodeWideText(std::u16string_view text) {
  std::string value;
  for (const char16_t character : text) {
    AppendByte(value, character & 0xFF);
    AppendByte(value, character >> 8);
  }
  AppendByte(value, 0);
  return value;
}

std::u16string DecodeWideText(std::string_view value) {
  std::u16string text;
  while (true) {
    const uint8_t low = TakeByte(value);
    const auto character = static_cast<char16_t>(low | TakeByte(value) << 8);
    if (character == 0) return text;
    text += character;
  }
}

}  // namespace obrinda::settings
