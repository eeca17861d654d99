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

// The UTC seconds less the zone offset.
uint32_t SysTimeRtcGet(ResultCode* result);
ResultCode SysTimeRtcHighResGet(uint64_t* value);
ResultCode SysTimeRtcConvertHighResToDate(const uint64_t* value, RtcTimeDate* date);

}  // namespace obrinda
