// The exported functions that send a service's request.
#include "arti/client/client.h"
#include "arti/client/services.h"

namespace obrinda::arti {
namespace {

int32_t SendBare(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms, Service service) {
  return WithChannel(channel, [&](ARTIChannel& it) {
    return SendRequest(it, flags, timeout_ms,
                       [&](ByteWriter& out) { EncodeBareRequest(service, out); });
  });
}

int32_t SendNamed(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms, Service service,
                  const char* name) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (name == nullptr) return ARTI_ERR_FAILED;
    const HardwareDescription hardware = it.hardware();
    const NameLayout layout =
        IsOldHardware(hardware.type, hardware.version) ? NameLayout::kPacked : NameLayout::kNormal;
    return SendRequest(it, flags, timeout_ms,
                       [&](ByteWriter& out) { EncodeNameRequest(service, name, layout, out); });
  });
}

}  // namespace

extern "C" {

OBRINDA_API int32_t ARTILogin(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms) {
  return WithChannel(
      channel, [&](ARTIChannel& it) { return SendRequest(it, flags, timeout_ms, EncodeLogin); });
}

OBRINDA_API int32_t ARTILogout(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms) {
  return SendBare(channel, flags, timeout_ms, Service::kLogout);
}

OBRINDA_API int32_t ARTIGetRTState(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms) {
  return SendBare(channel, flags, timeout_ms, Service::kRunState);
}

OBRINDA_API int32_t ARTIGetIdentity(ARTIChannelNumber channel, uint32_t flags,
                                    uint32_t timeout_ms) {
  return SendBare(channel, flags, timeout_ms, Service::kIdentity);
}

OBRINDA_API int32_t ARTIGetRTFileInfo(ARTIChannelNumber channel, uint32_t flags,
                                      uint32_t timeout_ms, const char* name) {
  return SendNamed(channel, flags, timeout_ms, Service::kFileInfo, name);
}

OBRINDA_API int32_t ARTIReadRTFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                   const char* name) {
  if (name == nullptr) return SendBare(channel, flags, timeout_ms, Service::kReadFileNext);
  return SendNamed(channel, flags, timeout_ms, Service::kReadFile, name);
}

OBRINDA_API int32_t ARTIWriteRTFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                    const void* data, int32_t size, const char* name) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (data == nullptr || size < 0) return ARTI_ERR_FAILED;
    return SendRequest(it, flags, timeout_ms,
                       [&](ByteWriter& out) { EncodeWriteFile(AsBytes(data, size), name, out); });
  });
}

}  // extern "C"

}  // namespace obrinda::arti
