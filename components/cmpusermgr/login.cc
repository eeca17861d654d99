// What a V3 login sends over the wire: the challenge, the scrambled password, and the refusal.
#include <algorithm>
#include <string>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "components/cmpsettings/cmpsettings.h"
#include "components/cmpusermgr/cmpusermgr.h"
#include "platform/random.h"
#include "support/byte_order.h"
#include "support/scope.h"

namespace obrinda {
namespace {

constexpr char kSection[] = "CmpUserMgr";
constexpr char kKeySetting[] = "ScramblingKey";
// No controller has this key.
constexpr char kPlaceholderKey[] = "Obrinda-placeholder-key-32-chars";
constexpr size_t kKeySize = 32;
static_assert(sizeof kPlaceholderKey == kKeySize + 1);

constexpr size_t kMixWordSize = 4;
constexpr size_t kMinScrambledSize = 32;

constexpr uint32_t kTagInfo = 0x83;
constexpr uint32_t kTagFirstInfo = 0x03;
constexpr uint32_t kTagSecondInfo = 0x08;

// Its own inverse. Makes `size` bytes from the input, which counts as zeros past its end, and
// clears the rest of the buffer.
ResultCode Scramble(ByteView input, size_t size, uint32_t challenge, ByteSpan buffer) {
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    const std::string key = FindTextSetting(kSection, kKeySetting).value_or(kPlaceholderKey);
    if (key.size() != kKeySize) return ERR_PARAMETER;
    for (size_t i = 0; i < size; ++i) {
      const uint8_t mix = i % kMixWordSize == 0 ? static_cast<uint8_t>(challenge) : 0;
      const auto mask = static_cast<uint8_t>(mix + key[i % kKeySize]);
      buffer[i] = mask ^ (i < input.size() ? input[i] : 0);
    }
    std::ranges::fill(buffer.subspan(size), 0);
    return ERR_OK;
  });
}

template <typename T>
void WriteNumberTag(BTagWriter* writer, uint32_t id, BTagAlignment alignment, T value) {
  BTagWriteSingleTag(writer, id, alignment, 1, &value, sizeof value);
}

}  // namespace

ResultCode UserMgrGetChallenge(uint32_t* challenge) {
  if (challenge == nullptr) return ERR_PARAMETER;
  uint8_t bytes[sizeof *challenge];
  if (!platform::FillWithRandomBytes(bytes)) return ERR_FAILED;
  *challenge = Load<uint32_t>(bytes);
  return ERR_OK;
}

ResultCode UserMgrCryptPassword(const char* password, void* buffer, uint32_t* length,
                                uint32_t crypt_type, uint32_t challenge) {
  if (password == nullptr || buffer == nullptr || length == nullptr) return ERR_PARAMETER;
  if (crypt_type != kCryptTypeScramble) return ERR_NOT_SUPPORTED;
  const ByteView plain = AsBytes(password);
  const size_t size = RoundUp(std::max(plain.size() + 1, kMinScrambledSize), kMixWordSize);
  const ByteSpan room(static_cast<uint8_t*>(buffer), *length);
  *length = size;
  return room.size() < size ? ERR_BUFFER_SIZE : Scramble(plain, size, challenge, room);
}

ResultCode UserMgrDecryptPassword(const void* scrambled, uint32_t scrambled_length,
                                  uint32_t crypt_type, uint32_t challenge, void* buffer,
                                  uint32_t* length) {
  if (scrambled == nullptr || length == nullptr) return ERR_PARAMETER;
  if (crypt_type != kCryptTypeScramble) return ERR_NOT_SUPPORTED;
  if (buffer == nullptr || *length < scrambled_length) {
    *length = scrambled_length;
    return buffer == nullptr ? ERR_OK : ERR_BUFFER_SIZE;
  }
  return Scramble(AsBytes(scrambled, scrambled_length), scrambled_length, challenge,
                  {static_cast<uint8_t*>(buffer), *length});
}

ResultCode UserMgrAddOnlineAccessError(BTagWriter* writer, ResultCode refusal, uint32_t first_info,
                                       uint32_t second_info) {
  uint32_t challenge = 0;
  if (const ResultCode result = UserMgrGetChallenge(&challenge); result != ERR_OK) return result;
  WriteNumberTag(writer, kTagCryptType, kTagAligned, kCryptTypeScramble);
  WriteNumberTag(writer, kTagChallenge, kTagAligned, challenge);

  BTagWriterStartTag(writer, kTagAccessReply, kTagAligned, 0);
  WriteNumberTag(writer, kTagAccessResult, kTagHalfway, static_cast<uint16_t>(refusal));
  BTagWriterEndTag(writer, kTagAccessReply);

  BTagWriterStartTag(writer, kTagInfo, kTagAligned, 0);
  WriteNumberTag(writer, kTagFirstInfo, kTagHalfway, first_info);
  WriteNumberTag(writer, kTagSecondInfo, kTagAligned, second_info);
  BTagWriterEndTag(writer, kTagInfo);
  return ERR_OK;
}

}  // namespace obrinda
