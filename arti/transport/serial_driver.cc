#include "arti/transport/serial_driver.h"

#include <algorithm>
#include <array>

namespace obrinda::arti {
namespace {

constexpr std::array<uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kFirstTimeoutMs = 4000;
constexpr uint32_t kPortBufferSize = 5000;

// A request is many transfers, each of which gets a share of its time-out.
constexpr uint32_t kTransfersPerTimeout = 50;
constexpr uint32_t kShortestTimeoutMs = 700;

}  // namespace

Match ARTIDriverL2Serial::MatchesLine(const Target& other) const {
  const ARTISerialParams& ours = target().serial;
  const ARTISerialParams& theirs = other.serial;
  if (theirs.port != ours.port) return Match::kOtherTarget;
  const bool same = theirs.baud_index == ours.baud_index && theirs.parity == ours.parity &&
                    theirs.stop_bits == ours.stop_bits;
  return same ? Match::kSameTarget : Match::kConflict;
}

bool ARTIDriverL2Serial::OpenTransport() {
  const ARTISerialParams& params = target().serial;
  if (params.baud_index >= kBaudRates.size() || params.port >= UINT16_MAX) return false;
  port_ = OpenComPort({.port = static_cast<uint16_t>(params.port + 1),
                       .stop_bits = static_cast<uint8_t>(params.stop_bits),
                       .parity = static_cast<uint8_t>(params.parity),
                       .baud_rate = kBaudRates[params.baud_index],
                       .timeout_ms = kFirstTimeoutMs,
                       .buffer_size = kPortBufferSize});
  return port_ != nullptr;
}

void ARTIDriverL2Serial::SetTransportTimeout(uint32_t timeout_ms) {
  const uint32_t share_ms = std::max(timeout_ms / kTransfersPerTimeout, kShortestTimeoutMs);
  SysComSetTimeout(port_.get(), share_ms);
  SetTimeout(share_ms);
}

size_t ARTIDriverL2Serial::ReceiveRaw(ByteSpan buffer) {
  if (exiting()) return 0;
  return SysComRead(port_.get(), buffer.data(), static_cast<uint32_t>(buffer.size()), GetTimeout(),
                    nullptr);
}

size_t ARTIDriverL2Serial::SendRaw(ByteView data) {
  if (exiting()) return 0;
  return SysComWrite(port_.get(), data.data(), static_cast<uint32_t>(data.size()), GetTimeout(),
                     nullptr);
}

}  // namespace obrinda::arti
