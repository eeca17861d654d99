// The exported functions that read a service's reply.
#include <algorithm>

#include "arti/client/client.h"
#include "arti/client/services.h"
#include "support/text.h"

namespace obrinda::arti {
namespace {

constexpr uint8_t kUnknownRunState = 255;
constexpr int32_t kUnknownProject = -1;

// For the replies that are a result and one number.
template <typename T>
int32_t TakeNumber(uint16_t result, ByteReader in, T* out) {
  if (result != kControllerDone) return ARTI_ERR_FAILED;
  const T number = in.Number<T>(in.order());
  if (!in.ok()) return ARTI_ERR_MESSAGE_SIZE;
  *out = number;
  return ARTI_OK;
}

int32_t ReadFileBlock(ARTIChannel& channel, uint8_t** buffer, int32_t* size, int32_t capacity,
                      bool grow) {
  *size = 0;
  return ReadReply(channel, [&](uint16_t result, ByteReader in) -> int32_t {
    if (result == kControllerLacksFile) return ARTI_ERR_NO_FILE;
    if (result != kControllerDone) return ARTI_ERR_FAILED;
    const auto block = DecodeFileBlock(in);
    if (!block) return ARTI_ERR_MESSAGE_SIZE;
    const auto block_size = static_cast<int32_t>(block->data.size());
    if (block_size > capacity && grow) {
      ARTIDeleteBuffer(buffer);
      if (ARTIGetBuffer(buffer, block_size) != ARTI_OK) return ARTI_ERR_MEMORYFATAL;
      capacity = block_size;
    }
    *size = std::min(block_size, capacity);
    std::ranges::copy(block->data.first(*size), *buffer);
    return block->more;
  });
}

}  // namespace

extern "C" {

OBRINDA_API int32_t ARTIResultLogin(ARTIChannelNumber channel) {
  return WithChannel(channel,
                     [](ARTIChannel& it) { return ExpectResult(it, kControllerLoggedIn); });
}

OBRINDA_API int32_t ARTIResultLoginEx(ARTIChannelNumber channel, int32_t* buffer_size) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (buffer_size == nullptr) return ARTI_ERR_FAILED;
    return ReadReply(it, [&](uint16_t result, ByteReader in) {
      if (const auto stated = DecodeLoginBufferSize(in)) *buffer_size = *stated;
      return result == kControllerLoggedIn ? ARTI_OK : ARTI_ERR_FAILED;
    });
  });
}

OBRINDA_API int32_t ARTIResultLogout(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) { return ExpectResult(it, kControllerDone); });
}

OBRINDA_API int32_t ARTIResultGetRTState(ARTIChannelNumber channel, uint8_t* state) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (state == nullptr) return ARTI_ERR_FAILED;
    *state = kUnknownRunState;
    return ReadReply(it,
                     [&](uint16_t result, ByteReader in) { return TakeNumber(result, in, state); });
  });
}

OBRINDA_API int32_t ARTIResultGetIdentity(ARTIChannelNumber channel, int32_t* project_id) {
  return ARTIResultGetIdentityEx(channel, project_id, nullptr, 0);
}

OBRINDA_API int32_t ARTIResultGetIdentityEx(ARTIChannelNumber channel, int32_t* project_id,
                                            char* name, int32_t name_size) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (project_id == nullptr || (name == nullptr && name_size != 0)) return ARTI_ERR_FAILED;
    *project_id = kUnknownProject;
    return ReadReply(it, [&](uint16_t result, ByteReader in) {
      if (result != kControllerDone) return ARTI_ERR_FAILED;
      const auto identity = DecodeIdentity(in);
      if (!identity) return ARTI_ERR_MESSAGE_SIZE;
      *project_id = static_cast<int32_t>(identity->project_id);
      if (name_size > 0) {
        const std::span buffer(name, name_size);
        CopyText(buffer,
                 identity->project_name.size() < buffer.size() ? identity->project_name : "");
      }
      return ARTI_OK;
    });
  });
}

OBRINDA_API int32_t ARTIResultGetRTFileInfo(ARTIChannelNumber channel, uint32_t* size) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (size == nullptr) return ARTI_ERR_FAILED;
    *size = 0;
    return ReadReply(it, [&](uint16_t result, ByteReader in) -> int32_t {
      if (result == kControllerLacksService) return ARTI_ERR_NOT_SUPPORTED;
      if (result == kControllerLacksFile) return ARTI_ERR_NO_FILE;
      return TakeNumber(result, in, size);
    });
  });
}

OBRINDA_API int32_t ARTIResultReadRTFile(ARTIChannelNumber channel, void* buffer, int32_t* size,
                                         int32_t capacity) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (buffer == nullptr || capacity <= 0) return ARTI_ERR_FAILED;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t unwanted = 0;
    return ReadFileBlock(it, &bytes, size != nullptr ? size : &unwanted, capacity, false);
  });
}

OBRINDA_API int32_t ARTIResultReadRTFileExt(ARTIChannelNumber channel, uint8_t** buffer,
                                            int32_t* size, int32_t capacity, uint8_t grow) {
  if (channel < 0) return ARTI_ERR_BAD_CHANNEL;
  if (buffer == nullptr || size == nullptr || capacity < 0) return ARTI_ERR_FAILED;
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (*buffer == nullptr && grow == 0) return ARTI_ERR_FAILED;
    return ReadFileBlock(it, buffer, size, *buffer != nullptr ? capacity : 0, grow != 0);
  });
}

OBRINDA_API int32_t ARTIResultWriteRTFile(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) { return ExpectResult(it, kControllerDone); });
}

OBRINDA_API int32_t ARTIGetValues(ARTIChannelNumber channel, void* buffer, int32_t capacity) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (buffer == nullptr) return ARTI_ERR_FAILED;
    auto message = it.FirstMessage();
    if (const int32_t state = ARTICheckReplyState(message); state < 0) return state;
    const auto size = static_cast<int32_t>(message->size());
    if (size > capacity) return ARTI_ERR_MESSAGE_SIZE;
    std::ranges::copy(message->data, static_cast<uint8_t*>(buffer));
    message.Release();
    return size;
  });
}

}  // extern "C"

}  // namespace obrinda::arti
