#include "components/cmpcryptmd5/cmpcryptmd5.h"

#include <array>
#include <bit>
#include <cstdio>

#include "components/cm/cmutl.h"
#include "components/cm/component.h"
#include "support/byte_writer.h"

namespace obrinda {
namespace {

using State = std::array<uint32_t, 4>;

constexpr size_t kBlockSize = 64;
constexpr size_t kBlockWords = kBlockSize / sizeof(uint32_t);
constexpr uint8_t kEndMark = 0x80;
constexpr State kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The whole part of 2^32 * |sin(step + 1)|.
constexpr uint32_t kSines[] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

struct Round {
  uint32_t (*mix)(uint32_t b, uint32_t c, uint32_t d);
  size_t first_word;
  size_t word_stride;
  std::array<int, 4> rotations;
};

constexpr Round kRounds[] = {
    {[](uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (~b & d); }, 0, 1, {7, 12, 17, 22}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return (b & d) | (c & ~d); }, 1, 5, {5, 9, 14, 20}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }, 5, 3, {4, 11, 16, 23}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }, 0, 7, {6, 10, 15, 21}},
};

void AbsorbBlock(State& state, ByteView block) {
  auto [a, b, c, d] = state;
  for (size_t step = 0; step < std::size(kSines); ++step) {
    const Round& round = kRounds[step / kBlockWords];
    const size_t word = (round.first_word + step * round.word_stride) % kBlockWords;
    const uint32_t sum =
        a + round.mix(b, c, d) + kSines[step] + Load<uint32_t>(&block[word * sizeof(uint32_t)]);
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, round.rotations[step % round.rotations.size()]);
  }
  state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

// Answers the bytes that make no whole block.
ByteView Absorb(State& state, ByteView bytes) {
  for (; bytes.size() >= kBlockSize; bytes = bytes.subspan(kBlockSize)) AbsorbBlock(state, bytes);
  return bytes;
}

State Digest(ByteView message) {
  State state = kInitialState;
  const uint64_t bits = uint64_t{message.size()} * 8;
  std::array<uint8_t, 2 * kBlockSize> last_blocks;
  ByteWriter tail(last_blocks);
  tail.Bytes(Absorb(state, message)).U8(kEndMark);
  const size_t used = tail.size() + sizeof bits;
  tail.Zeros(RoundUp(used, kBlockSize) - used).U64(bits);
  Absorb(state, tail.written());
  return state;
}

constexpr ApiEntry kApi[] = {OBRINDA_FUNCTION(CryptMD5Calculate)};
constexpr Component kCmpCryptMD5{.id = ComponentId::kCmpCryptMD5, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpCryptMD5__Entry(ComponentInitRecord* record) {
  return Attach<kCmpCryptMD5>(record);
}

ResultCode CryptMD5Calculate(const void* data, uint32_t length, char* buffer, int32_t size) {
  if (data == nullptr && length != 0) return ERR_PARAMETER;
  // Each word goes lowest byte first.
  const State digest = Digest(AsBytes(data, length));
  char text[kMd5TextSize];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", SwapBytes(digest[0]), SwapBytes(digest[1]),
                SwapBytes(digest[2]), SwapBytes(digest[3]));
  return CMUtlSafeStrCpy(buffer, size, text);
}

}  // namespace obrinda
