// The calendar clock and the time zone. Seconds count from 1970-01-01 00:00. Any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace obrinda::platform {

struct UtcTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

UtcTime CalendarTime();
// Sets the clock of the whole machine. False without the privilege, and for a time before 1970.
bool SetCalendarTime(UtcTime time);

// A bias is the number of minutes to add to local time to get UTC.
struct TimeZone {
  static constexpr int kNameSize = 33;

  int32_t bias = 0;
  // Added to the bias in standard time and in daylight time.
  int32_t standard_bias = 0;
  int32_t daylight_bias = 0;
  char standard_name[kNameSize] = {};
  char daylight_name[kNameSize] = {};
  // In local time; empty where the zone names no such date.
  std::optional<int64_t> standard_start;
  std::optional<int64_t> daylight_start;
};

// The zone that was set, else the machine's; empty when that is unknown.
std::optional<TimeZone> CurrentTimeZone();
// Holds for this process alone. False for a zone that is more than a day away from UTC.
bool SetTimeZone(const TimeZone& zone);

// What the clocks of the current zone showed at that moment, daylight time included.
int64_t ToLocalSeconds(int64_t utc_seconds);

// For tests: puts a clock that stands still in the place of the machine's, also for setting.
void ReplaceCalendarClock(UtcTime time);
// For tests: goes back to the machine's clock and zone.
void RestoreCalendar();

}  // namespace obrinda::platform
