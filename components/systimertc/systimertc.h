// The calendar clock, its conversions and the time zone. Seconds count from 1970, high-resolution
// values in 100 ns from 1601. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

struct RtcTimeDate {
  uint16_t year;
  uint16_t month;  // 1 to 12.
  uint16_t day;    // 1 to 31.
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
  uint16_t day_of_week;
  uint16_t day_of_year;
};

// A bias is the number of minutes to add to local time to get UTC.
struct TimezoneInfo {
  static constexpr size_t kNameSize = 33;

  uint32_t standard_time;
  uint32_t daylight_time;
  char standard_name[kNameSize];
  char daylight_name[kNameSize];
  int16_t bias;
  int16_t standard_bias;
  int16_t daylight_bias;
};

static_assert(sizeof(RtcTimeDate) == 18 && sizeof(TimezoneInfo) == 80);

// The UTC seconds less the zone offset: the bias, with the standard bias where the zone has a start
// of standard time. Daylight time never counts.
uint32_t SysTimeRtcGet(ResultCode* result);
// Takes UTC, so it is not the inverse of SysTimeRtcGet. ERR_FAILED when the clock may not be set.
ResultCode SysTimeRtcSet(uint32_t seconds);
// Both in UTC.
ResultCode SysTimeRtcHighResGet(uint64_t* value);
ResultCode SysTimeRtcHighResSet(const uint64_t* value);

// Takes no zone into account. Monday is 1 and Sunday 7; the days of the year count from 1.
ResultCode SysTimeRtcConvertUtcToDate(uint32_t seconds, RtcTimeDate* date);
// Both subtract the zone offset, and store 0xFFFFFFFF for a date that the seconds can't hold.
ResultCode SysTimeRtcConvertDateToUtc(const RtcTimeDate* date, uint32_t* seconds);
ResultCode SysTimeRtcConvertUtcToLocal(uint32_t utc, uint32_t* local);
// Adds the bias alone.
ResultCode SysTimeRtcConvertLocalToUtc(uint32_t local, uint32_t* utc);

// Sunday is 0, and so is the day of the year. Both answer ERR_FAILED, and store zeros, for what is
// no moment of the years 1601 to 30827.
ResultCode SysTimeRtcConvertHighResToDate(const uint64_t* value, RtcTimeDate* date);
ResultCode SysTimeRtcConvertDateToHighRes(const RtcTimeDate* date, uint64_t* value);

ResultCode SysTimeRtcGetTimezone(TimezoneInfo* info);
// Holds for this process alone.
ResultCode SysTimeRtcSetTimezone(const TimezoneInfo* info);

// Knows the codes 0 and 1, and stores 1 for both.
ResultCode SysTimeRtcControl(int32_t code, int32_t* value);

}  // namespace obrinda
