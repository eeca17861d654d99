// The Gregorian calendar: between seconds since 1970-01-01 00:00 and dates.
#pragma once

#include <cstdint>

namespace obrinda {

inline constexpr int32_t kDateRecordEpoch = 1900;
// Stands for a date that unsigned 32-bit seconds can't hold.
inline constexpr uint32_t kInvalidRtcSeconds = 0xFFFFFFFF;

struct DateRecord {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t day;          // From 1.
  int32_t month;        // From 0.
  int32_t year;         // From kDateRecordEpoch.
  int32_t day_of_week;  // From 0 for Sunday.
  int32_t day_of_year;  // From 0.
  int32_t daylight;     // Always 0.
};

// The date of `seconds + offset`, which may lie up to 30 000 years from 1970 either way.
DateRecord RtcSecondsToDate(int64_t seconds, int32_t offset);

// The month must be valid; a day, hour, minute or second beyond its range counts on into the next.
int64_t SecondsSince1970(const DateRecord& date);

// The seconds of the date plus the offset; kInvalidRtcSeconds for an invalid month, and where the
// sum lies before 1970 or after 2106-02-07 06:28:15.
uint32_t RtcDateToSeconds(const DateRecord& date, int32_t offset);

}  // namespace obrinda
