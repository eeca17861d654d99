#include "components/cmpsettings/text_format.h"

#include <algorithm>

#include "support/text.h"

namespace obrinda::settings {
namespace {

using namespace std::string_view_literals;

constexpr size_t kNowhere = std::string_view::npos;
constexpr char kLineEnd[] = "\r\n";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kPadding = " \t\"";
constexpr std::string_view kValueEnds = "\0\";"sv;

// From behind the header's "]" to the next "[", wherever on its line that stands.
struct Section {
  SectionState state = SectionState::kMissing;
  size_t begin = 0;
  size_t end = 0;
};

struct KeyLine {
  size_t begin;
  size_t value;  // Behind the "=".
};

std::string_view DropLeading(std::string_view text, std::string_view characters) {
  return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

std::string_view DropTrailing(std::string_view text, std::string_view characters) {
  return text.substr(0, text.find_last_not_of(characters) + 1);
}

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != kNowhere;
}

// The size of the text when the line at `position` is its last.
size_t NextLine(std::string_view text, size_t position) {
  const size_t line_feed = text.find('\n', position);
  return line_feed != kNowhere ? line_feed + 1 : text.size();
}

// Takes one line end off the back, if there is one.
bool DropLineEnd(std::string_view& text) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(text.ends_with(kLineEnd) ? 2 : 1);
  return true;
}

std::string Header(std::string_view section) { return "[" + std::string(section) + "]"; }

Section FindSection(std::string_view text, std::string_view name) {
  const std::string header = Header(name);
  const size_t at = FindNoCase(text, header);
  if (at == kNowhere) return {};
  if (DropTrailing(text.substr(0, at), kBlanks).ends_with(';')) {
    return {.state = SectionState::kCommentedOut};
  }
  const size_t begin = at + header.size();
  return {SectionState::kPresent, begin, std::min(text.find('[', begin), text.size())};
}

std::optional<KeyLine> FindKey(std::string_view text, const Section& section,
                               std::string_view key) {
  text = text.substr(0, section.end);
  for (size_t line = NextLine(text, section.begin); line < text.size();
       line = NextLine(text, line)) {
    std::string_view rest = DropLeading(text.substr(line), kBlanks);
    if (!StartsWithNoCase(rest, key)) continue;
    rest = DropLeading(rest.substr(key.size()), kBlanks);
    if (rest.starts_with('=')) return KeyLine{line, text.size() - rest.size() + 1};
  }
  return std::nullopt;
}

// The value that `rest` begins with. It is empty when an opening quote comes first.
std::string_view MeasureValue(std::string_view rest) {
  rest = rest.substr(0, NextLine(rest, 0));
  DropLineEnd(rest);
  return DropTrailing(rest.substr(0, rest.find_first_of(kValueEnds)), kPadding);
}

std::string_view ReadValue(std::string_view rest) {
  return MeasureValue(DropLeading(rest, kPadding));
}

std::string Splice(std::string_view text, size_t at, size_t removed, std::string_view inserted) {
  return std::string(text).replace(at, removed, inserted);
}

// The section's first empty line, else its end. A "[" in a value or a comment ends a section in the
// middle of a line, and that line must not be torn apart.
size_t PlaceForNewKey(std::string_view text, const Section& section) {
  const std::string_view body = text.substr(section.begin, section.end - section.begin);
  const size_t before_empty_line = std::min(body.find("\n\r\n"), body.find("\n\n"));
  if (before_empty_line != kNowhere) return section.begin + before_empty_line + 1;
  if (section.end == text.size()) return section.end;
  const size_t last_line_feed = body.rfind('\n');
  return last_line_feed != kNowhere ? section.begin + last_line_feed + 1 : section.begin;
}

// What is lacking for the text to end in an empty line.
std::string GapBeforeNewSection(std::string_view text) {
  std::string gap;
  if (!DropLineEnd(text)) gap += kLineEnd;
  if (!DropLineEnd(text)) gap += kLineEnd;
  return gap;
}

}  // namespace

SectionState StateOfSection(std::string_view text, std::string_view section) {
  return FindSection(text, section).state;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  const auto line = FindKey(text, FindSection(text, section), key);
  if (!line) return std::nullopt;
  return ReadValue(text.substr(line->value));
}

bool IsStorable(std::string_view section, std::string_view key, std::string_view value) {
  const bool section_fits = !section.empty() && !HasAny(section, "\r\n[]");
  const bool key_fits = !key.empty() && Trim(key) == key && !HasAny(key, "\r\n[=;");
  const bool value_fits = !HasAny(value, "\r\n[") && ReadValue(value) == Trim(value, kPadding);
  return section_fits && key_fits && value_fits;
}

std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const Section found = FindSection(text, section);
  if (const auto line = FindKey(text, found, key)) {
    const size_t old_size = MeasureValue(text.substr(line->value)).size();
    // What stands behind a quote stays. It would be read in place of an empty value, and so
    // becomes a comment then.
    const bool shows_through =
        ReadValue(value).empty() && !ReadValue(text.substr(line->value + old_size)).empty();
    return Splice(text, line->value, old_size, std::string(value) + (shows_through ? ";" : ""));
  }
  const std::string line = std::string(key).append("=").append(value).append(kLineEnd);
  if (found.state != SectionState::kPresent) {
    return std::string(text) + GapBeforeNewSection(text) + Header(section) + kLineEnd + line;
  }
  const size_t at = PlaceForNewKey(text, found);
  if (text[at - 1] == '\n') return Splice(text, at, 0, line);
  // What stood behind the header would become a key if it began a line, so it stays behind one.
  const bool frees_key = HasAny(text.substr(at, found.end - at), "=");
  return Splice(text, at, 0, kLineEnd + line + (frees_key ? Header(section) : ""));
}

std::optional<std::string> WithoutKey(std::string_view text, std::string_view section,
                                      std::string_view key) {
  const auto line = FindKey(text, FindSection(text, section), key);
  if (!line) return std::nullopt;
  return Splice(text, line->begin, NextLine(text, line->value) - line->begin, "");
}

}  // namespace obrinda::settings
