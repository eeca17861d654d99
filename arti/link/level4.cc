#include "arti/link/level4.h"

#include <array>

namespace obrinda::arti {
namespace {

constexpr uint32_t kPauseBetweenSendsMs = 10;

}  // namespace

ARTIDriverL4::ARTIDriverL4(const Target& target)
    : ARTIDriver(target,
                 {.block_size = 0x20000, .buffer_size = 0x20000, .outlives_failure = false}) {}

bool ARTIDriverL4::Exchange(const ARTIRequest& request, ByteVector* reply) {
  return SendRequest(request) && ReceiveReply(OrderOf(request.flags), reply);
}

bool ARTIDriverL4::SendRequest(const ARTIRequest& request) {
  EncodeLevel4Frame(request.data, OrderOf(request.flags), NewFrame());
  for (int attempt = 1; !SendFrame(); ++attempt) {
    if (attempt == kAttempts || !Pause(kPauseBetweenSendsMs)) return false;
  }
  return true;
}

bool ARTIDriverL4::ReceiveReply(ByteOrder order, ByteVector* reply) {
  std::array<uint8_t, kLevel4HeaderSize> header;
  size_t received = 0;
  for (int attempt = 0; attempt < kAttempts && received < header.size(); ++attempt) {
    received += ReceiveRaw(ByteSpan(header).subspan(received));
  }
  const auto size = DecodeLevel4Header(ByteView(header).first(received), order);
  return size && ReceiveData(*size, reply);
}

}  // namespace obrinda::arti
