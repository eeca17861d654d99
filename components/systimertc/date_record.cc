#include "components/systimertc/date_record.h"

#include <chrono>

namespace obrinda {
namespace {

namespace chrono = std::chrono;

constexpr int32_t kMonths = 12;
constexpr int32_t kFirstYear = 1970 - kDateRecordEpoch;
constexpr int32_t kLastYear = 2106 - kDateRecordEpoch;

}  // namespace

DateRecord RtcSecondsToDate(int64_t seconds, int32_t offset) {
  const chrono::sys_seconds moment{chrono::seconds(seconds + offset)};
  const auto midnight = chrono::floor<chrono::days>(moment);
  const chrono::hh_mm_ss time(moment - midnight);
  const chrono::year_month_day date(midnight);
  const chrono::sys_days new_year = date.year() / chrono::January / 1;
  return {.second = static_cast<int32_t>(time.seconds().count()),
          .minute = static_cast<int32_t>(time.minutes().count()),
          .hour = static_cast<int32_t>(time.hours().count()),
          .day = static_cast<int32_t>(static_cast<unsigned>(date.day())),
          .month = static_cast<int32_t>((date.month() - chrono::January).count()),
          .year = static_cast<int>(date.year()) - kDateRecordEpoch,
          .day_of_week = static_cast<int32_t>(chrono::weekday(midnight).c_encoding()),
          .day_of_year = static_cast<int32_t>((midnight - new_year).count())};
}

int64_t SecondsSince1970(const DateRecord& date) {
  const chrono::sys_days first_of_month =
      chrono::year(date.year + kDateRecordEpoch) / chrono::month(date.month + 1) / 1;
  const chrono::sys_seconds moment = first_of_month + chrono::days(date.day - 1) +
                                     chrono::hours(date.hour) + chrono::minutes(date.minute) +
                                     chrono::seconds(date.second);
  return moment.time_since_epoch().count();
}

uint32_t RtcDateToSeconds(const DateRecord& date, int32_t offset) {
  if (date.month < 0 || date.month >= kMonths || date.year < kFirstYear || date.year > kLastYear) {
    return kInvalidRtcSeconds;
  }
  // The offset can carry a date near either end out of range.
  const int64_t seconds = SecondsSince1970(date) + offset;
  return seconds < 0 || seconds > UINT32_MAX ? kInvalidRtcSeconds : static_cast<uint32_t>(seconds);
}

}  // namespace obrinda
