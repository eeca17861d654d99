#include "components/cmpuserdb/tokens.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "support/text.h"

namespace obrinda::userdb {
namespace {

constexpr size_t kNowhere = std::string_view::npos;
constexpr char kEndMark = '\xFF';
constexpr std::string_view kTokenEnds = ",#;\r\n";
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kClose = "/>";
constexpr int kHexadecimal = 16;
constexpr std::string_view kHexPrefix = "0x";

constexpr std::pair<std::string_view, Token::Kind> kOpenings[] = {{"<user", Token::kUser},
                                                                  {"<group", Token::kGroup},
                                                                  {"<object", Token::kObject},
                                                                  {"<stored", Token::kStored}};

// Without "0x", which is optional.
std::string_view HexDigits(std::string_view text) {
  if (StartsWithNoCase(text, kHexPrefix)) text.remove_prefix(kHexPrefix.size());
  return text;
}

std::string_view From(std::string_view text, size_t position) {
  return text.substr(std::min(position, text.size()));
}

// The first opening counts: a later one is part of a name.
Token Classify(std::string_view text) {
  for (; !text.empty(); text.remove_prefix(1)) {
    for (const auto& [opening, kind] : kOpenings) {
      if (text.starts_with(opening)) {
        return {.kind = kind, .attributes = Trim(text.substr(opening.size()))};
      }
    }
  }
  return {};
}

// Takes a value off the front of the text: a quoted one to the next double quote, any other to the
// next blank. Empty for a quotation that has no end, such as one that a comment cut short.
std::optional<std::string_view> TakeValue(std::string_view& text) {
  const bool quoted = text.starts_with('"');
  if (quoted) text.remove_prefix(1);
  size_t end = quoted ? text.find('"') : text.find_first_of(kBlanks);
  if (end == kNowhere) end = text.find(kClose);
  if (end == kNowhere && quoted) return std::nullopt;
  const std::string_view value = text.substr(0, end);
  text = From(text, value.size() + 1);
  return value;
}

}  // namespace

bool CanHold(std::string_view text, size_t max_length) {
  return text.size() <= max_length && std::ranges::none_of(text, [](char c) {
           return c == '"' || c == '\0' || c == kEndMark || kTokenEnds.find(c) != kNowhere;
         });
}

std::optional<std::string_view> Token::Attribute(std::string_view name) const {
  std::string_view text = attributes;
  for (size_t equals = text.find('='); equals != kNowhere; equals = text.find('=')) {
    const std::string_view words = Trim(text.substr(0, equals));
    text.remove_prefix(equals + 1);
    const auto value = TakeValue(text);
    if (!value || words.substr(words.find_last_of(kBlanks) + 1) == name) return value;
  }
  return std::nullopt;
}

bool Token::ReadHex(std::string_view name, uint32_t* value) const {
  const auto text = Attribute(name);
  if (!text) return true;
  const std::string_view digits = HexDigits(Trim(*text));
  *value = 0;
  return std::from_chars(digits.data(), digits.data() + digits.size(), *value, kHexadecimal).ec !=
         std::errc::result_out_of_range;
}

std::optional<uint32_t> Token::Hex(std::string_view name) const {
  const auto text = Attribute(name);
  if (!text) return std::nullopt;
  const std::string_view digits = HexDigits(*text);
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, kHexadecimal);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

bool Token::closed() const { return text.ends_with(kClose); }

TokenReader::TokenReader(std::string_view file)
    : rest_(file.substr(0, file.find(kEndMark))),
      hides_tokens_(file.find('<', rest_.size()) != kNowhere) {}

ResultCode TokenReader::Next(Token* token) {
  if (rest_.empty()) return ERR_NO_MORE_ENTRIES;
  const std::string_view text = rest_.substr(0, rest_.find_first_of(kTokenEnds));
  if (text.size() > kMaxTokenLength) return ERR_BUFFER_SIZE;
  *token = Classify(text);
  token->text = Trim(text);
  token->begins_line = at_line_start_;

  rest_.remove_prefix(text.size());
  at_line_start_ = !rest_.starts_with(',');
  if (at_line_start_) {
    const size_t line_end = rest_.find_first_of(kLineEnds);
    line_open_ = line_end == kNowhere;
    rest_ = From(rest_, rest_.find_first_not_of(kLineEnds, line_end));
  } else {
    line_open_ = true;
    rest_.remove_prefix(1);
  }
  return ERR_OK;
}

}  // namespace obrinda::userdb
