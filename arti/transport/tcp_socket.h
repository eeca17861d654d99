// The client socket of the TCP drivers. No call waits longer than its time-out for the next byte.
#pragma once

#include <array>

#include "components/syssocket/socket.h"
#include "support/bytes.h"

namespace obrinda::arti {

// For one thread at a time, except Shutdown.
class ARTITcpSocket : Pinned {
 public:
  // A size of 0 leaves the system's buffers as they are.
  explicit ARTITcpSocket(int32_t buffer_size);

  // May be kForever.
  void SetSocketTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  // The address is in network order, the port in the host's.
  bool Connect(uint32_t address, uint16_t port);
  // Fills the buffer; answers a smaller count when the time-out passes or the connection ends.
  size_t Receive(ByteSpan buffer);
  // Answers how many bytes the system took; 0 when the time-out passes or the connection ends.
  size_t Send(ByteView data);
  // Ends the waits of the other thread, now and for good.
  void Shutdown();

 private:
  static constexpr uint32_t kFirstTimeoutMs = 5000;
  static constexpr size_t kInboxSize = 8192;

  void ApplyOptions(int32_t buffer_size);
  size_t ReceiveSome(ByteSpan buffer);

  const Socket socket_{platform::kStreamSocket, nullptr};
  uint32_t timeout_ms_ = kFirstTimeoutMs;
  // Takes a header and its data in one call of the system.
  std::array<uint8_t, kInboxSize> inbox_;
  ByteView unread_;
};

}  // namespace obrinda::arti
