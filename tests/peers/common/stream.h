// The bytes of one connection, whatever carries them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "tests/peers/common/faults.h"
#include "tests/peers/common/packing.h"

namespace obrinda::peers {

// One thread serves it; any thread may close it.
class Stream {
 public:
  virtual ~Stream() = default;

  // These three wait, and answer false once either side has closed the connection.
  bool Read(std::span<uint8_t> into);
  virtual bool Write(OctetView octets) = 0;
  bool Pause(std::chrono::milliseconds time);

  // Writes a reply as the fault leaves it; kRefuse and kWrongKind are the protocol's business.
  // False when the connection is to end.
  bool Deliver(Octets& reply, const std::optional<PlannedFault>& fault, size_t header_size);

  void Close();

 protected:
  // Waits for at least one byte; 0 at the end.
  virtual size_t Receive(std::span<uint8_t> into) = 0;
  // Ends the waits of Receive and Write, now and for good.
  virtual void Interrupt() = 0;

 private:
  bool Trickle(OctetView octets);

  // Takes a header and its payload in one call.
  Octets inbox_ = Octets(64 * 1024);
  OctetView unread_;

  std::mutex mutex_;
  std::condition_variable closing_;
  bool closed_ = false;
};

}  // namespace obrinda::peers
