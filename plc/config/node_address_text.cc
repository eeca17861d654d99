#include "plc/config/node_address_text.h"

#include "components/cm/types.h"
#include "plc/devices/device_result.h"
#include "support/byte_reader.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr size_t kMaxGroupDigits = 4;

}  // namespace

uint32_t NodeAddressParse(const char* text, uint32_t max_words, uint8_t* bytes, int32_t* result) {
  if (text == nullptr) return Answer(0U, result, kDeviceFailed);
  uint32_t count = 0;
  uint16_t word = 0;
  size_t digits = 0;
  // The terminating zero closes the last group.
  for (const char character : std::string_view(text, TextOf(text).size() + 1)) {
    if (character == ' ' || character == '\t') continue;
    if (const size_t digit = kHexDigits.find(ToLower(character)); digit != std::string_view::npos) {
      if (++digits > kMaxGroupDigits) return Answer(0U, result, kDeviceBadAddress);
      word = static_cast<uint16_t>(word * kHexDigits.size() + digit);
    } else if (character == '.' || character == ':' || character == '\0') {
      if (digits == 0 || count == max_words) return Answer(0U, result, kDeviceBadAddress);
      if (bytes != nullptr) Store(bytes + count * sizeof word, word, ByteOrder::kBig);
      ++count;
      word = 0;
      digits = 0;
    } else {
      return Answer(0U, result, kDeviceFailed);
    }
  }
  return Answer(count, result, kDeviceOk);
}

std::string NodeAddressFormat(ByteView words) {
  std::string text;
  for (ByteReader in(words, ByteOrder::kBig); in.remaining() >= sizeof(uint16_t);) {
    if (!text.empty()) text += '.';
    text += Format("%04X", in.U16());
  }
  return text;
}

}  // namespace obrinda
