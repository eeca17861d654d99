// Waiting for descriptors until a deadline, whatever signals arrive meanwhile.
#pragma once

#include <poll.h>

#include <algorithm>
#include <climits>
#include <span>

#include "platform/clock.h"
#include "platform/posix/descriptor.h"

namespace obrinda::platform {

// The number of descriptors with events, 0 once the deadline has passed, or -1 with errno set.
inline int Poll(std::span<pollfd> descriptors, const Deadline& deadline) {
  return Uninterrupted([&] {
    const uint32_t ms = deadline.remaining_ms();
    const int timeout = ms == kForever ? -1 : static_cast<int>(std::min<uint32_t>(ms, INT_MAX));
    return poll(descriptors.data(), descriptors.size(), timeout);
  });
}

}  // namespace obrinda::platform
