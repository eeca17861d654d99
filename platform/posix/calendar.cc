#include "platform/calendar.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/thread.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kMinutesPerDay = 24 * 60;
constexpr int32_t kSeasons = 4;
constexpr int64_t kSecondsPerSeason = 91 * kMinutesPerDay * kSecondsPerMinute;

// No other lock is taken inside it. Only in a Shelter, since a task that was suspended with it
// would stop every clock read, and so every log entry, of the process.
constinit std::mutex g_mutex;
constinit std::optional<UtcTime> g_replaced_clock;  // Guarded by g_mutex.
constinit std::optional<TimeZone> g_set_zone;       // Guarded by g_mutex.

std::optional<TimeZone> ZoneThatWasSet() {
  const ShelteredGuard guard(g_mutex);
  return g_set_zone;
}

std::optional<tm> MachineLocalTime(time_t utc_seconds) {
  // The C library takes a lock of its own for the zone.
  const Shelter shelter;
  tm local{};
  if (localtime_r(&utc_seconds, &local) == nullptr) return std::nullopt;
  return local;
}

int32_t BiasOf(const tm& local) {
  return static_cast<int32_t>(-local.tm_gmtoff / kSecondsPerMinute);
}

// The system tells only what holds at a given moment, so each season of the coming year is asked.
std::optional<TimeZone> MachineZone() {
  const int64_t now = CalendarTime().seconds;
  std::optional<tm> standard;
  std::optional<tm> daylight;
  for (int32_t season = 0; season < kSeasons; ++season) {
    const auto local = MachineLocalTime(now + season * kSecondsPerSeason);
    if (!local) return std::nullopt;
    auto& kind = local->tm_isdst > 0 ? daylight : standard;
    if (!kind) kind = local;
  }
  if (!standard) standard = daylight;
  if (!daylight) daylight = standard;

  TimeZone zone{.bias = BiasOf(*standard), .daylight_bias = BiasOf(*daylight) - BiasOf(*standard)};
  CopyText(zone.standard_name, TextOf(standard->tm_zone));
  CopyText(zone.daylight_name, TextOf(daylight->tm_zone));
  return zone;
}

}  // namespace

UtcTime CalendarTime() {
  const ShelteredGuard guard(g_mutex);
  if (g_replaced_clock) return *g_replaced_clock;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<uint32_t>(now.tv_nsec)};
}

bool SetCalendarTime(UtcTime time) {
  if (time.seconds < 0) return false;
  const ShelteredGuard guard(g_mutex);
  if (g_replaced_clock) {
    g_replaced_clock = time;
    return true;
  }
  timespec wanted{};
  wanted.tv_sec = time.seconds;
  wanted.tv_nsec = static_cast<int32_t>(time.nanoseconds);
  return clock_settime(CLOCK_REALTIME, &wanted) == 0;
}

std::optional<TimeZone> CurrentTimeZone() {
  const auto zone = ZoneThatWasSet();
  return zone ? zone : MachineZone();
}

bool SetTimeZone(const TimeZone& zone) {
  for (const int32_t seasonal_bias : {0, zone.standard_bias, zone.daylight_bias}) {
    if (std::abs(zone.bias + seasonal_bias) > kMinutesPerDay) return false;
  }
  const ShelteredGuard guard(g_mutex);
  g_set_zone = zone;
  return true;
}

int64_t ToLocalSeconds(int64_t utc_seconds) {
  const auto zone = ZoneThatWasSet();
  if (!zone) {
    const auto local = MachineLocalTime(utc_seconds);
    return utc_seconds + (local ? local->tm_gmtoff : 0);
  }
  const int64_t local = utc_seconds - zone->bias * kSecondsPerMinute;
  if (!zone->standard_start) return local;
  const int64_t standard = local - zone->standard_bias * kSecondsPerMinute;
  const int64_t daylight = local - zone->daylight_bias * kSecondsPerMinute;
  const bool in_daylight =
      zone->daylight_start && standard >= *zone->daylight_start && daylight < *zone->standard_start;
  return in_daylight ? daylight : standard;
}

void ReplaceCalendarClock(UtcTime time) {
  const ShelteredGuard guard(g_mutex);
  g_replaced_clock = time;
}

void RestoreCalendar() {
  const ShelteredGuard guard(g_mutex);
  g_replaced_clock.reset();
  g_set_zone.reset();
}

}  // namespace obrinda::platform
