#include "components/cm/cmutl.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "support/byte_order.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr int32_t kNumberTextSize = 11;
constexpr int32_t kGuidTextSize = 38;

// Copies at most `limit` characters, each as its unsigned value, and terminates them. Answers how
// many it copied.
template <typename To, typename From>
int32_t CopyAtMost(To* destination, const From* source, int32_t limit) {
  int32_t count = 0;
  for (; count < limit && source[count] != 0; ++count) {
    destination[count] = static_cast<To>(static_cast<std::make_unsigned_t<From>>(source[count]));
  }
  destination[count] = 0;
  return count;
}

template <typename To, typename From>
ResultCode CopyInto(To* destination, int32_t size, const From* source, ResultCode when_cut) {
  if (destination == nullptr || source == nullptr || size < 1) return ERR_PARAMETER;
  return source[CopyAtMost(destination, source, size - 1)] == 0 ? ERR_OK : when_cut;
}

template <typename Char>
Char* MapInPlace(Char* text, Char (*map)(Char)) {
  for (Char* at = text; at != nullptr && *at != 0; ++at) *at = map(*at);
  return text;
}

// Only the decimal form has a sign; the others show the 32 bits.
char* WriteNumber(int64_t value, char* buffer, int32_t size, int32_t radix, ResultCode* result) {
  const bool known_radix = radix == 2 || radix == 10 || radix == 16;
  if (buffer == nullptr || !known_radix ||
      size < (radix == 2 ? kBinaryTextSize : kNumberTextSize)) {
    return Answer(buffer, result, ERR_PARAMETER);
  }
  const auto bits = static_cast<uint32_t>(value);
  std::array<char, kBinaryTextSize> text{};
  if (radix == 16) {
    std::snprintf(text.data(), text.size(), "0x%" PRIX32, bits);
  } else {
    std::to_chars(text.data(), &text.back(), radix == 10 ? value : bits, radix);
  }
  const int32_t needed = CMUtlStrLen(text.data()) + 1;
  if (needed > size) return Answer(buffer, result, ERR_PARAMETER);
  return Answer(std::copy_n(text.data(), needed, buffer), result, ERR_OK);
}

}  // namespace

const char* CMUtlSkipWhiteSpace(const char* text) {
  return text != nullptr ? text + std::strspn(text, " \t") : nullptr;
}

const char* CMUtlStrRChr(const char* start, const char* position, char character) {
  if (start == nullptr || position == nullptr || position < start) return nullptr;
  const size_t at = std::string_view(start, position + 1).rfind(character);
  return at != std::string_view::npos ? start + at : nullptr;
}

int32_t CMUtlStrICmp(const char* a, const char* b) {
  return a != nullptr && b != nullptr ? StrICmp(a, b) : -1;
}

int32_t CMUtlStrNICmp(const char* a, const char* b, int32_t count) {
  if (a == nullptr || b == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // Where a text ends, the characters count as they stand.
    if (a[i] == '\0' || b[i] == '\0')
      return static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    const int32_t difference = ToLower<uint8_t>(a[i]) - ToLower<uint8_t>(b[i]);
    if (difference != 0) return difference;
  }
  return 0;
}

const char* CMUtlStrIStr(const char* text, const char* part) {
  if (text == nullptr || part == nullptr) return nullptr;
  const size_t at = FindNoCase(text, part);
  return at != std::string_view::npos ? text + at : nullptr;
}

char* CMUtlStrlwr(char* text) { return MapInPlace(text, ToLower<char>); }

char* CMUtlStrupr(char* text) { return MapInPlace(text, ToUpper<char>); }

ResultCode CMUtlSafeStrCpy(char* destination, int32_t size, const char* source) {
  return CopyInto(destination, size, source, ERR_BUFFER_SIZE);
}

ResultCode CMUtlSafeStrCpy2(char* destination, int32_t size, const char* source, int32_t) {
  return CMUtlSafeStrCpy(destination, size, source);
}

int32_t CMUtlStrLen(const char* text) { return static_cast<int32_t>(TextOf(text).size()); }

ResultCode CMUtlSafeMemCpy(void* destination, int32_t size, const void* source,
                           int32_t source_size) {
  if (destination == nullptr || source == nullptr || source_size < 0 || size < source_size) {
    return ERR_PARAMETER;
  }
  std::memmove(destination, source, source_size);
  return ERR_OK;
}

char* CMUtlLtoa(int32_t value, char* buffer, int32_t size, int32_t radix, ResultCode* result) {
  return WriteNumber(value, buffer, size, radix, result);
}

char* CMUtlUltoa(uint32_t value, char* buffer, int32_t size, int32_t radix, ResultCode* result) {
  return WriteNumber(value, buffer, size, radix, result);
}

ResultCode CMUtlGUIDToString(const Guid* guid, char* buffer, int32_t size) {
  if (guid == nullptr || buffer == nullptr || size < kGuidTextSize) return ERR_PARAMETER;
  std::snprintf(buffer, size, "{%08" PRIx32 "-%04x%04x-%08" PRIx32 "-%08" PRIx32 "}", guid->data1,
                guid->data2, guid->data3, Load<uint32_t>(&guid->data4[0], ByteOrder::kBig),
                Load<uint32_t>(&guid->data4[4], ByteOrder::kBig));
  return ERR_OK;
}

int32_t CMUtlwstrcmp(const char16_t* a, const char16_t* b) {
  return CMUtlwstrncmp(a, b, std::numeric_limits<int32_t>::max());
}

int32_t CMUtlwstrncmp(const char16_t* a, const char16_t* b, int32_t count) {
  if (a == nullptr || b == nullptr) return 0;
  int32_t i = 0;
  while (i + 1 < count && a[i] == b[i] && a[i] != 0) ++i;
  return a[i] - b[i];
}

ResultCode CMUtlwstrcpy(char16_t* destination, int32_t size, const char16_t* source) {
  return CopyInto(destination, size, source, ERR_OK);
}

ResultCode CMUtlwstrcat(char16_t* destination, int32_t size, const char16_t* source) {
  if (destination == nullptr || source == nullptr) return ERR_PARAMETER;
  const int32_t used = CMUtlwstrlen(destination);
  const int32_t added = CMUtlwstrlen(source);
  if (int64_t{used} + added >= size) return ERR_PARAMETER;
  CopyAtMost(destination + used, source, added);
  return ERR_OK;
}

ResultCode CMUtlwstrncpy(char16_t* destination, int32_t size, const char16_t* source,
                         int32_t count) {
  const bool usable = destination != nullptr && source != nullptr && size >= 1;
  const int32_t copied = usable ? CopyAtMost(destination, source, std::min(count, size - 1)) : 0;
  return copied == count ? ERR_OK : ERR_FAILED;
}

int32_t CMUtlwstrlen(const char16_t* text) {
  return text != nullptr ? static_cast<int32_t>(std::u16string_view(text).size()) : 0;
}

char16_t* CMUtlwtolower(char16_t* text) { return MapInPlace(text, ToLower<char16_t>); }

char16_t* CMUtlwtoupper(char16_t* text) { return MapInPlace(text, ToUpper<char16_t>); }

const char16_t* CMUtlwstrchr(const char16_t* text, char16_t character) {
  return std::char_traits<char16_t>::find(text, CMUtlwstrlen(text), character);
}

ResultCode CMUtlStrToW(const char* source, char16_t* destination, int32_t size) {
  return CopyInto(destination, size, source, ERR_FAILED);
}

ResultCode CMUtlWToStr(const char16_t* source, char* destination, int32_t size) {
  return CopyInto(destination, size, source, ERR_FAILED);
}

}  // namespace obrinda
