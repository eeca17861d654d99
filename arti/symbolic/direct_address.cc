/*
 * Parses from left to right, with each helper cutting what it recognizes off the front of the
 * text. Any leftover or misfit makes the result empty.
 */
#include "arti/symbolic/direct_address.h"

#include <charconv>

namespace obrinda::symbolic {
namespace {

constexpr std::string_view kAreaLetters = "MIQ";  // By area number.
constexpr uint32_t kBitsPerWord = 16;

struct SizeLetter {
  char letter;
  uint32_t size;
  const char* type_name;
};
constexpr SizeLetter kSizeLetters[] = {
    {'B', 1, "BYTE"}, {'W', 2, "WORD"}, {'D', 4, "DWORD"}, {'X', 0, "BOOL"}};

bool Take(std::string_view& text, char character) {
  if (!text.starts_with(character)) return false;
  text.remove_prefix(1);
  return true;
}

bool TakeNumber(std::string_view& text, uint32_t* number) {
  // from_chars takes no sign for an unsigned number and reports values beyond 32 bits as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  text.remove_prefix(end - text.data());
  return error == std::errc();
}

}  // namespace

std::optional<DirectAddress> ParseDirectAddress(std::string_view text) {
  if (!Take(text, '%') || text.empty()) return std::nullopt;
  const size_t area = kAreaLetters.find(text.front());
  if (area == std::string_view::npos) return std::nullopt;
  text.remove_prefix(1);

  DirectAddress address{.area = static_cast<uint16_t>(area)};
  // Without a size letter the size stays 0, so "%M1.3" is read as a bit like "%MX1.3".
  for (const SizeLetter& form : kSizeLetters) {
    if (!Take(text, form.letter)) continue;
    address.size = form.size;
    address.type_name = form.type_name;
    break;
  }

  uint32_t number = 0;
  if (!TakeNumber(text, &number)) return std::nullopt;
  // "%MW3" gives 3 * 2 = 6. In 64 bits "%MD1073741824" gives 4294967296, which the range check
  // refuses instead of wrapping to 0.
  uint64_t offset = uint64_t{number} * address.size;
  if (address.size == 0) {
    uint32_t bit = 0;
    if (!Take(text, '.') || !TakeNumber(text, &bit) || bit >= kBitsPerWord) return std::nullopt;
    // "%QX2.15" gives 2 * 16 + 15 = 47.
    offset = uint64_t{number} * kBitsPerWord + bit;
  }
  if (!text.empty() || offset > UINT32_MAX) return std::nullopt;
  address.offset = static_cast<uint32_t>(offset);
  return address;
}

}  // namespace obrinda::symbolic
