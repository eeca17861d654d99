/*
 * Turns the raw transport calls of a derived stream into exact reads, interruptible pauses and
 * replies that carry a planned fault. Read takes its octets from an inbox that Receive refills.
 * Close ends a Pause through the condition variable, and the transport's waits through Interrupt.
 */
#include "tests/peers/common/stream.h"

namespace obrinda::peers {

bool Stream::Read(std::span<uint8_t> into) {
  while (!into.empty()) {
    // Refilled only when used up, since unread_ points into the inbox. If 20 octets arrive for a
    // Read of 8, the next 12 come without a Receive.
    if (unread_.empty()) unread_ = OctetView(inbox_).first(Receive(inbox_));
    if (unread_.empty()) return false;
    const size_t count = std::min(into.size(), unread_.size());
    std::ranges::copy(unread_.first(count), into.begin());
    unread_ = unread_.subspan(count);
    into = into.subspan(count);
  }
  return true;
}

bool Stream::Pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !closing_.wait_for(lock, time, [this] { return closed_; });
}

bool Stream::Deliver(Octets& reply, const std::optional<PlannedFault>& fault, size_t header_size) {
  if (!fault) return Write(reply);
  Spoil(*fault, header_size, reply);
  switch (fault->fault) {
    case Fault::kHangUp:
      return false;
    case Fault::kSilence:
      return true;
    case Fault::kDelay:
      return Pause(fault->delay) && Write(reply);
    case Fault::kSplit:
      return Trickle(reply);
    case Fault::kTruncate:
      Write(reply);
      return false;
    default:
      return Write(reply);
  }
}

void Stream::Close() {
  {
    const std::lock_guard guard(mutex_);
    closed_ = true;
  }
  closing_.notify_all();
  Interrupt();
}

// The pieces double, so that a header is cut several times and a long reply still arrives soon.
bool Stream::Trickle(OctetView octets) {
  // Ten octets go out as 1, 2, 4 and 3.
  for (size_t piece = 1; piece < octets.size(); piece *= 2) {
    if (!Write(octets.first(piece)) || !Pause(std::chrono::milliseconds(2))) return false;
    octets = octets.subspan(piece);
  }
  return Write(octets);
}

}  // namespace obrinda::peers
