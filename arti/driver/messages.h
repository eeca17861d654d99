// What passes between the channels of a driver and its comm thread.
#pragma once

#include <atomic>

#include "arti/link/frames.h"
#include "obrinda/arti.h"

namespace obrinda::arti {

// A channel as its driver knows it: by its address, since its number is given out again.
struct Subscriber {
  Route route;
  std::atomic<bool> closed = false;
};

constexpr bool IsSynchronous(uint32_t flags) { return (flags & ARTI_SYNCHRONOUS) != 0; }

constexpr ByteOrder OrderOf(uint32_t flags) {
  return (flags & ARTI_MOTOROLA) != 0 ? ByteOrder::kBig : ByteOrder::kLittle;
}

struct ARTIRequest {
  const Subscriber* channel = nullptr;  // Null once the channel is closed.
  Route route;
  uint32_t flags = 0;
  uint32_t timeout_ms = 0;
  ByteVector data;
  // The sender gave up on it. It stays the channel's until the link is done with it, and its
  // answer is dropped.
  bool abandoned = false;
};

struct ARTIMessage {
  const Subscriber* channel = nullptr;
  int32_t kind = ARTI_STATE_REPLY;
  uint32_t flags = 0;   // Of the request that a reply answers.
  ByteVector data;      // Of a reply.
  ARTIStatus status{};  // Of an error or a notification.

  size_t size() const { return kind == ARTI_STATE_REPLY ? data.size() : sizeof status; }
};

}  // namespace obrinda::arti
