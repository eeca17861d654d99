// The syntax of the two files: lines of tokens between commas, such as <user name="Ann"/>.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "components/cm/types.h"

namespace obrinda::userdb {

inline constexpr size_t kMaxTokenLength = 254;

// What is left for a name beside the rest of the longest token in which it is stored.
inline constexpr size_t kMaxUserNameLength =
    kMaxTokenLength -
    std::string_view(
        R"(<user name="" password="00000000000000000000000000000000" property=0x00000000/>)")
        .size();
inline constexpr size_t kMaxGroupNameLength =
    kMaxTokenLength -
    std::string_view(R"(<group name="" rights=0x00000000 deniedrights=0x00000000/>)").size();
inline constexpr size_t kMaxStoredPathLength =
    kMaxTokenLength - std::string_view(R"(<object name=""/>)").size();

// The store's mark after the first token of each of its lines, and the one after a user that is
// not in "Everyone".
inline constexpr char kStoredMark[] = "<stored/>";
inline constexpr char kOutsideEveryoneMark[] = "<stored everyone=0/>";

// Whether a text between double quotes is read back as it was written.
bool CanHold(std::string_view text, size_t max_length);

struct Token {
  enum Kind : uint8_t { kOther, kUser, kGroup, kObject, kStored };

  std::optional<std::string_view> Attribute(std::string_view name) const;
  // Leaves the value as it is without such an attribute, and reads the digits up to the first that
  // is not one. False, with the value 0, when they do not fit 32 bits.
  bool ReadHex(std::string_view name, uint32_t* value) const;
  // Empty unless the value is all hexadecimal digits, with or without "0x", and fits.
  std::optional<uint32_t> Hex(std::string_view name) const;
  // Whether the token ends as the store ends each of its own.
  bool closed() const;

  Kind kind = kOther;
  std::string_view text;
  std::string_view attributes;
  bool begins_line = false;
};

class TokenReader {
 public:
  explicit TokenReader(std::string_view file);

  // ERR_NO_MORE_ENTRIES at the end, ERR_BUFFER_SIZE for a token that is too long.
  ResultCode Next(Token* token);
  // Whether there are tokens behind a byte 0xFF, which ends the reading.
  bool hides_tokens() const { return hides_tokens_; }
  // Whether the line of the last token that was read had no line end: the file or the reading
  // stopped inside it.
  bool line_open() const { return line_open_; }

 private:
  std::string_view rest_;
  bool hides_tokens_;
  bool at_line_start_ = true;
  bool line_open_ = false;
};

}  // namespace obrinda::userdb
