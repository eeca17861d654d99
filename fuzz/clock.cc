// Takes the place of the platform's clock, so that an input always does the same: time passes only
// when a target says so, and no wait with a limit takes any.
#include "platform/clock.h"

#include "fuzz/runtime.h"

namespace obrinda {
namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
// The tick count wraps within most inputs that let time pass.
constexpr uint64_t kStartMs = (uint64_t{1} << 32) - 5000;

uint64_t g_now_ms = kStartMs;

}  // namespace

void fuzz::ResetClock() { g_now_ms = kStartMs; }

namespace platform {

uint64_t MonotonicNs() { return g_now_ms * kNsPerMs; }
uint32_t TickCount() { return static_cast<uint32_t>(g_now_ms); }
void AdvanceTicks(uint32_t ms) { g_now_ms += ms; }

Deadline::Deadline(uint32_t timeout_ms) : end_ns_(timeout_ms == kForever ? UINT64_MAX : 0) {}
uint32_t Deadline::remaining_ms() const { return end_ns_ == 0 ? 0 : kForever; }

}  // namespace platform
}  // namespace obrinda
