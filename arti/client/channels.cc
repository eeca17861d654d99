// The exported functions for channels, their settings and their raw messages.
#include <algorithm>

#include "arti/client/client.h"
#include "components/sysmem/sysmem.h"

namespace obrinda::arti {
namespace {

constexpr int32_t kVersion = 0x02050301;
constexpr char kVersionText[] = "2.5.3.1";
constexpr char kMemoryTag[] = "ARTI";

// For a call that can't fail on an open channel.
template <typename Action>
int32_t Apply(ARTIChannelNumber channel, Action action) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    action(it);
    return ARTI_OK;
  });
}

template <typename Getter>
int32_t Give(ARTIChannelNumber channel, int32_t* out, Getter get) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    if (out == nullptr) return ARTI_ERR_FAILED;
    *out = static_cast<int32_t>(get(it));
    return ARTI_OK;
  });
}

int32_t GiveStatus(ARTIChannelNumber channel, int32_t kind, ARTIStatus* status, bool release) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    if (status == nullptr) return ARTI_ERR_FAILED;
    *status = {};
    auto message = it.FirstMessage();
    if (!message.Is(kind)) return ARTI_ERR_WRONG_MESSAGE;
    *status = message->status;
    if (release) message.Release();
    return ARTI_OK;
  });
}

}  // namespace

extern "C" {

OBRINDA_API int32_t ARTIGetVersion() { return kVersion; }

OBRINDA_API const char* ARTIGetVersionString() { return kVersionText; }

OBRINDA_API ARTIChannelNumber ARTIOpenChannelLogged(uint32_t driver_type, const void* params,
                                                    int32_t, int32_t buffer_size,
                                                    ObrindaHandle logger) {
  if (params == nullptr) return ARTI_ERR_FAILED;
  return CatchingExhaustion(ARTI_ERR_FAILED, [&] {
    const auto target = ResolveTarget(driver_type, params);
    return GetARTIClient().OpenChannel(target, buffer_size, logger);
  });
}

OBRINDA_API ARTIChannelNumber ARTIOpenChannel(uint32_t driver_type, const void* params,
                                              int32_t reserved, int32_t buffer_size) {
  return ARTIOpenChannelLogged(driver_type, params, reserved, buffer_size, nullptr);
}

OBRINDA_API int32_t ARTICloseChannel(ARTIChannelNumber channel) {
  return GetARTIClient().CloseChannel(channel);
}

OBRINDA_API int32_t ARTIGetCommBufferSize(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) { return it.driver().GetBufferSize(); });
}

OBRINDA_API int32_t ARTISetCommBufferSize(ARTIChannelNumber channel, int32_t size) {
  return Apply(channel, [&](ARTIChannel& it) { it.driver().SetSizes(0, size); });
}

OBRINDA_API int32_t ARTISetCommTimeout(ARTIChannelNumber channel, uint32_t timeout_ms) {
  return Apply(channel, [&](ARTIChannel& it) { it.driver().SetTimeout(timeout_ms); });
}

OBRINDA_API int32_t ARTIGetCommTimeout(ARTIChannelNumber channel, int32_t* timeout_ms) {
  return Give(channel, timeout_ms, [](ARTIChannel& it) { return it.driver().GetTimeout(); });
}

OBRINDA_API int32_t ARTISetCommThreadPrio(ARTIChannelNumber channel, int32_t priority) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    return it.driver().SetThreadPriority(static_cast<uint8_t>(priority));
  });
}

OBRINDA_API int32_t ARTISetHWDesc(ARTIChannelNumber channel, uint16_t type, uint16_t version) {
  return Apply(channel, [&](ARTIChannel& it) { it.set_hardware({type, version}); });
}

OBRINDA_API int32_t ARTIGetHWDesc(ARTIChannelNumber channel, uint16_t* type, uint16_t* version) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    const auto hardware = it.hardware();
    if (type != nullptr) *type = hardware.type;
    if (version != nullptr) *version = hardware.version;
    return type != nullptr || version != nullptr ? ARTI_OK : ARTI_ERR_FAILED;
  });
}

OBRINDA_API int32_t ARTIGetLastError(ARTIChannelNumber channel, int32_t* error) {
  return Give(channel, error, [](ARTIChannel& it) { return it.last_error(); });
}

OBRINDA_API int32_t ARTISetLastError(ARTIChannelNumber channel, int32_t error) {
  return Apply(channel, [&](ARTIChannel& it) { it.set_last_error(error); });
}

OBRINDA_API int32_t ARTISendData(ARTIChannelNumber channel, const void* data, int32_t size,
                                 uint32_t flags, uint32_t timeout_ms) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (data == nullptr || size < 0) return ARTI_ERR_FAILED;
    return it.SendData(AsBytes(data, size), flags, timeout_ms);
  });
}

OBRINDA_API int32_t ARTIGetState(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) { return it.GetState(); });
}

OBRINDA_API int32_t ARTIGetReplySize(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) {
    const auto message = it.FirstMessage();
    return message ? static_cast<int32_t>(message->size()) : ARTI_ERR_NO_MESSAGE;
  });
}

OBRINDA_API int32_t ARTIGetMessage(ARTIChannelNumber channel, void* buffer, int32_t size,
                                   uint8_t release) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (buffer == nullptr || size < 0) return ARTI_ERR_FAILED;
    auto message = it.FirstMessage();
    if (!message.Is(ARTI_STATE_REPLY)) return ARTI_ERR_WRONG_MESSAGE;
    const int32_t count = std::min(size, static_cast<int32_t>(message->size()));
    std::copy_n(message->data.begin(), count, static_cast<uint8_t*>(buffer));
    if (release != 0) message.Release();
    return count;
  });
}

OBRINDA_API int32_t ARTIReleaseMessage(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) {
    auto message = it.FirstMessage();
    if (!message.Is(ARTI_STATE_REPLY)) return ARTI_ERR_WRONG_MESSAGE;
    message.Release();
    return ARTI_OK;
  });
}

OBRINDA_API int32_t ARTIGetError(ARTIChannelNumber channel, ARTIStatus* error, uint8_t release) {
  return GiveStatus(channel, ARTI_STATE_ERROR, error, release != 0);
}

OBRINDA_API int32_t ARTIGetNotification(ARTIChannelNumber channel, ARTIStatus* notification,
                                        uint8_t release) {
  return GiveStatus(channel, ARTI_STATE_NOTIFICATION, notification, release != 0);
}

OBRINDA_API int32_t ARTIEnterDriverAccess(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) { return it.EnterAccess(); });
}

OBRINDA_API int32_t ARTILeaveDriverAccess(ARTIChannelNumber channel) {
  return Apply(channel, [](ARTIChannel& it) { it.LeaveAccess(); });
}

OBRINDA_API int32_t ARTIGetBuffer(uint8_t** buffer, int32_t size) {
  if (buffer == nullptr) return ARTI_ERR_FAILED;
  void* const block = size < 0 ? nullptr : SysMemAllocData(kMemoryTag, std::max(size, 1), nullptr);
  *buffer = static_cast<uint8_t*>(block);
  return block != nullptr ? ARTI_OK : ARTI_ERR_MEMORYFATAL;
}

OBRINDA_API int32_t ARTIDeleteBuffer(uint8_t** buffer) {
  if (buffer != nullptr) SysMemFreeData(kMemoryTag, std::exchange(*buffer, nullptr));
  return ARTI_OK;
}

OBRINDA_API void ARTISwap(uint8_t motorola, void* data, int32_t size) {
  const ByteOrder order = motorola != 0 ? ByteOrder::kBig : ByteOrder::kLittle;
  if (order == kHostOrder || data == nullptr || size <= 0) return;
  std::ranges::reverse(ByteSpan(static_cast<uint8_t*>(data), size));
}

}  // extern "C"

}  // namespace obrinda::arti
