#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <limits>

#include "platform/posix/named_file.h"
#include "platform/sync.h"

namespace obrinda::platform {
namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

constinit std::atomic<uint64_t> g_advanced_ns = 0;

}  // namespace

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec + g_advanced_ns.load(std::memory_order_relaxed);
}

uint32_t TickCount() { return static_cast<uint32_t>(MonotonicNs() / kNsPerMs); }

void AdvanceTicks(uint32_t ms) {
  g_advanced_ns += ms * kNsPerMs;
  WakeTimedWaits();
  WakeNamedWaits();
}

Deadline::Deadline(uint32_t timeout_ms)
    : end_ns_(timeout_ms == kForever ? kNever : MonotonicNs() + timeout_ms * kNsPerMs) {}

uint32_t Deadline::remaining_ms() const {
  if (end_ns_ == kNever) return kForever;
  const uint64_t now = MonotonicNs();
  return now >= end_ns_ ? 0 : static_cast<uint32_t>((end_ns_ - now + kNsPerMs - 1) / kNsPerMs);
}

}  // namespace obrinda::platform
