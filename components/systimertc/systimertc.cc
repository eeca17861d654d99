#include "components/systimertc/systimertc.h"

#include <cstring>

#include "components/cm/component.h"
#include "components/systimertc/date_record.h"
#include "platform/calendar.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr int32_t kSecondsPerMinute = 60;
constexpr uint16_t kSunday = 7;
constexpr size_t kMaxZoneNameLength = 31;

// High-resolution values count ticks of 100 ns from 1601.
constexpr uint32_t kNsPerTick = 100;
constexpr uint32_t kNsPerMs = 1'000'000;
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr uint16_t kFirstHighResYear = 1601;
constexpr uint16_t kLastHighResYear = 30827;
constexpr uint16_t kDecember = 12;

constexpr ApiEntry kApi[] = {
    Wrapper<SysTimeRtcGet>("systimertcget"),
    Wrapper<SysTimeRtcSet>("systimertcset"),
    Wrapper<SysTimeRtcGetTimezone>("systimertcgettimezone"),
    Wrapper<SysTimeRtcSetTimezone>("systimertcsettimezone"),
    Wrapper<SysTimeRtcConvertUtcToLocal>("systimertcconvertutctolocal"),
    Wrapper<SysTimeRtcConvertLocalToUtc>("systimertcconvertlocaltoutc"),
    Wrapper<SysTimeRtcConvertUtcToDate>("systimertcconvertutctodate"),
    Wrapper<SysTimeRtcConvertDateToUtc>("systimertcconvertdatetoutc"),
    Wrapper<SysTimeRtcControl>("systimertccontrol"),
    Wrapper<SysTimeRtcHighResGet>("systimertchighresget"),
    Wrapper<SysTimeRtcHighResSet>("systimertchighresset"),
    Wrapper<SysTimeRtcConvertHighResToDate>("systimertcconverthighrestodate"),
    Wrapper<SysTimeRtcConvertDateToHighRes>("systimertcconvertdatetohighres"),
    OBRINDA_FUNCTION(SysTimeRtcGet),
    OBRINDA_FUNCTION(SysTimeRtcSet),
    OBRINDA_FUNCTION(SysTimeRtcHighResGet),
    OBRINDA_FUNCTION(SysTimeRtcHighResSet),
    OBRINDA_FUNCTION(SysTimeRtcConvertUtcToDate),
    OBRINDA_FUNCTION(SysTimeRtcConvertDateToUtc),
    OBRINDA_FUNCTION(SysTimeRtcConvertUtcToLocal),
    OBRINDA_FUNCTION(SysTimeRtcConvertLocalToUtc),
    OBRINDA_FUNCTION(SysTimeRtcConvertHighResToDate),
    OBRINDA_FUNCTION(SysTimeRtcConvertDateToHighRes),
    OBRINDA_FUNCTION(SysTimeRtcGetTimezone),
    OBRINDA_FUNCTION(SysTimeRtcSetTimezone),
    OBRINDA_FUNCTION(SysTimeRtcControl),
};
constexpr Component kSysTimeRtc{.id = ComponentId::kSysTimeRtc, .api = kApi};

int32_t ZoneOffset() {
  const auto zone = platform::CurrentTimeZone();
  if (!zone) return 0;
  return (zone->bias + (zone->standard_start ? zone->standard_bias : 0)) * kSecondsPerMinute;
}

uint64_t ToHighRes(platform::UtcTime time) {
  return (time.seconds + kSecondsFrom1601To1970) * kTicksPerSecond + time.nanoseconds / kNsPerTick;
}

platform::UtcTime FromHighRes(uint64_t value) {
  return {static_cast<int64_t>(value / kTicksPerSecond) - kSecondsFrom1601To1970,
          static_cast<uint32_t>(value % kTicksPerSecond) * kNsPerTick};
}

DateRecord ToRecord(const RtcTimeDate& date) {
  return {.second = date.second,
          .minute = date.minute,
          .hour = date.hour,
          .day = date.day,
          .month = date.month - 1,
          .year = date.year - kDateRecordEpoch};
}

// Leaves the millisecond and the day of the year 0.
RtcTimeDate FromRecord(const DateRecord& record) {
  return {.year = static_cast<uint16_t>(record.year + kDateRecordEpoch),
          .month = static_cast<uint16_t>(record.month + 1),
          .day = static_cast<uint16_t>(record.day),
          .hour = static_cast<uint16_t>(record.hour),
          .minute = static_cast<uint16_t>(record.minute),
          .second = static_cast<uint16_t>(record.second),
          .day_of_week = static_cast<uint16_t>(record.day_of_week)};
}

bool IsHighResDate(const RtcTimeDate& date) {
  if (date.year < kFirstHighResYear || date.year > kLastHighResYear || date.month < 1 ||
      date.month > kDecember || date.millisecond >= kMsPerSecond) {
    return false;
  }
  // A field beyond its range does not come back as it went.
  const DateRecord back = RtcSecondsToDate(SecondsSince1970(ToRecord(date)), 0);
  return back.day == date.day && back.hour == date.hour && back.minute == date.minute &&
         back.second == date.second;
}

// A caller's name need not be terminated.
std::string_view ZoneName(const char* name) { return {name, strnlen(name, kMaxZoneNameLength)}; }

}  // namespace

extern "C" OBRINDA_API ResultCode SysTimeRtc__Entry(ComponentInitRecord* record) {
  return Attach<kSysTimeRtc>(record);
}

uint32_t SysTimeRtcGet(ResultCode* result) {
  const DateRecord now = RtcSecondsToDate(platform::CalendarTime().seconds, 0);
  return Answer(RtcDateToSeconds(now, -ZoneOffset()), result, ERR_OK);
}

ResultCode SysTimeRtcSet(uint32_t seconds) {
  return platform::SetCalendarTime({.seconds = seconds}) ? ERR_OK : ERR_FAILED;
}

ResultCode SysTimeRtcHighResGet(uint64_t* value) {
  if (value == nullptr) return ERR_PARAMETER;
  *value = ToHighRes(platform::CalendarTime());
  return ERR_OK;
}

ResultCode SysTimeRtcHighResSet(const uint64_t* value) {
  RtcTimeDate date;
  if (const ResultCode invalid = SysTimeRtcConvertHighResToDate(value, &date)) return invalid;
  return platform::SetCalendarTime(FromHighRes(*value)) ? ERR_OK : ERR_FAILED;
}

ResultCode SysTimeRtcConvertUtcToDate(uint32_t seconds, RtcTimeDate* date) {
  if (date == nullptr) return ERR_PARAMETER;
  const DateRecord record = RtcSecondsToDate(seconds, 0);
  *date = FromRecord(record);
  if (date->day_of_week == 0) date->day_of_week = kSunday;
  date->day_of_year = static_cast<uint16_t>(record.day_of_year + 1);
  return ERR_OK;
}

ResultCode SysTimeRtcConvertDateToUtc(const RtcTimeDate* date, uint32_t* seconds) {
  if (date == nullptr || seconds == nullptr) return ERR_PARAMETER;
  *seconds = RtcDateToSeconds(ToRecord(*date), -ZoneOffset());
  return ERR_OK;
}

ResultCode SysTimeRtcConvertUtcToLocal(uint32_t utc, uint32_t* local) {
  if (local == nullptr) return ERR_PARAMETER;
  *local = RtcDateToSeconds(RtcSecondsToDate(utc, -ZoneOffset()), 0);
  return ERR_OK;
}

ResultCode SysTimeRtcConvertLocalToUtc(uint32_t local, uint32_t* utc) {
  if (utc == nullptr) return ERR_PARAMETER;
  TimezoneInfo zone;
  if (const ResultCode failure = SysTimeRtcGetTimezone(&zone)) return failure;
  *utc = local + zone.bias * kSecondsPerMinute;
  return ERR_OK;
}

ResultCode SysTimeRtcConvertHighResToDate(const uint64_t* value, RtcTimeDate* date) {
  if (value == nullptr || date == nullptr) return ERR_PARAMETER;
  const platform::UtcTime time = FromHighRes(*value);
  *date = {};
  const DateRecord end{.day = 1, .year = kLastHighResYear + 1 - kDateRecordEpoch};
  if (time.seconds >= SecondsSince1970(end)) return ERR_FAILED;
  *date = FromRecord(RtcSecondsToDate(time.seconds, 0));
  date->millisecond = static_cast<uint16_t>(time.nanoseconds / kNsPerMs);
  return ERR_OK;
}

ResultCode SysTimeRtcConvertDateToHighRes(const RtcTimeDate* date, uint64_t* value) {
  if (date == nullptr || value == nullptr) return ERR_PARAMETER;
  *value = 0;
  if (!IsHighResDate(*date)) return ERR_FAILED;
  *value = ToHighRes({SecondsSince1970(ToRecord(*date)), date->millisecond * kNsPerMs});
  return ERR_OK;
}

ResultCode SysTimeRtcGetTimezone(TimezoneInfo* info) {
  if (info == nullptr) return ERR_PARAMETER;
  const auto zone = platform::CurrentTimeZone();
  if (!zone) return ERR_FAILED;
  const uint32_t now = SysTimeRtcGet(nullptr);
  *info = {.standard_time = now - (zone->bias + zone->standard_bias) * kSecondsPerMinute,
           .daylight_time = now - (zone->bias + zone->daylight_bias) * kSecondsPerMinute,
           .bias = static_cast<int16_t>(zone->bias),
           .standard_bias = static_cast<int16_t>(zone->standard_bias),
           .daylight_bias = static_cast<int16_t>(zone->daylight_bias)};
  CopyText(info->standard_name, zone->standard_name);
  CopyText(info->daylight_name, zone->daylight_name);
  return ERR_OK;
}

ResultCode SysTimeRtcSetTimezone(const TimezoneInfo* info) {
  if (info == nullptr) return ERR_PARAMETER;
  const auto start = [&](int64_t time, int32_t seasonal_bias) {
    return time + (info->bias + seasonal_bias) * kSecondsPerMinute;
  };
  platform::TimeZone zone{.bias = info->bias,
                          .standard_bias = info->standard_bias,
                          .daylight_bias = info->daylight_bias,
                          .standard_start = start(info->standard_time, info->standard_bias),
                          .daylight_start = start(info->daylight_time, info->daylight_bias)};
  CopyText(zone.standard_name, ZoneName(info->standard_name));
  CopyText(zone.daylight_name, ZoneName(info->daylight_name));
  return platform::SetTimeZone(zone) ? ERR_OK : ERR_FAILED;
}

ResultCode SysTimeRtcControl(int32_t code, int32_t* value) {
  if (value == nullptr || (code != 0 && code != 1)) return ERR_PARAMETER;
  *value = 1;
  return ERR_OK;
}

}  // namespace obrinda
