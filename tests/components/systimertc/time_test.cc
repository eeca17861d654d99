/*
 * Checks the tick counters and the calendar functions at the edges of their ranges. Tests that
 * read or set the calendar first replace the process's clock, and hand it back when their scope
 * ends. The conversions run there and back, so an error in one direction shows in the other.
 * Conversion to seconds marks a date it can't hold with 0xFFFFFFFF, while the high-resolution
 * functions answer ERR_FAILED.
 */
#include <cstdlib>
#include <ctime>

#include "components/systime/systime.h"
#include "components/systimertc/systimertc.h"
#include "platform/clock.h"
#include "support/text.h"
#include "tests/harness/calendar.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::kFixedHighRes;
using test::kFixedSeconds;

// The last two numbers are the day of the week and that of the year.
std::string Text(const RtcTimeDate& d) {
  return Format("%u-%02u-%02u %02u:%02u:%02u.%03u %u %u", d.year, d.month, d.day, d.hour, d.minute,
                d.second, d.millisecond, d.day_of_week, d.day_of_year);
}

// From is deduced from the function alone, so that the argument can convert to it.
template <typename From>
uint32_t Converted(ResultCode (*convert)(From, uint32_t*), std::type_identity_t<From> from) {
  // Starts at 1, so that an expected 0 shows that the conversion wrote it.
  uint32_t seconds = 1;
  EXPECT_EQ(convert(from, &seconds), ERR_OK);
  return seconds;
}

TEST(SysTime, GoesOnThroughAWrapThatNobodyWatched) {
  constexpr uint32_t kHour = 3'600'000;
  // Unsigned arithmetic puts the count at 2^32 - 3,600,000, one hour before it wraps.
  platform::AdvanceTicks(0U - kHour - SysTimeGetMs());
  const uint32_t start = SysTimeGetMs();
  uint64_t us = 0;
  uint64_t ns = 0;
  EXPECT_EQ(SysTimeGetUs(&us), ERR_OK);
  // The count wraps between two readings and ends an hour past 0, yet its difference from start is
  // still two hours modulo 2^32.
  platform::AdvanceTicks(2 * kHour);
  EXPECT_LT(SysTimeGetMs(), start);
  EXPECT_NEAR(MsSince(start), 2 * kHour, kHour);
  EXPECT_EQ(SysTimeGetNs(&ns), ERR_OK);
  // A lost wrap would take 2^32 ms, about 1193 hours, off the 64-bit time, far more than the hour
  // of tolerance.
  EXPECT_NEAR(ns / 1e6 - us / 1e3, 2 * kHour, kHour);
  EXPECT_EQ(SysTimeGetUs(nullptr), ERR_PARAMETER);
}

TEST(SysTimeRtc, ConvertsSecondsAndDatesUpTo2106) {
  const test::FixedCalendar calendar;
  // Sunday is 7 here, and the days of the year count from 1. The year 2000 has a leap day and ends
  // on day 366; 2100 has none, so day 59, 28 February, is followed by 1 March as day 60.
  // 0x80000000 is the first value that a signed 32-bit number can't hold.
  for (const auto& [seconds, text] : {std::pair{0U, "1970-01-01 00:00:00.000 4 1"},
                                      {951'782'400U, "2000-02-29 00:00:00.000 2 60"},
                                      {978'307'199U, "2000-12-31 23:59:59.000 7 366"},
                                      {0x8000'0000U, "2038-01-19 03:14:08.000 2 19"},
                                      {4'107'542'399U, "2100-02-28 23:59:59.000 7 59"},
                                      {4'107'542'400U, "2100-03-01 00:00:00.000 1 60"},
                                      {0xFFFF'FFFEU, "2106-02-07 06:28:14.000 7 38"}}) {
    RtcTimeDate date{};
    EXPECT_EQ(SysTimeRtcConvertUtcToDate(seconds, &date), ERR_OK);
    EXPECT_EQ(Text(date), text);
    EXPECT_EQ(Converted(SysTimeRtcConvertDateToUtc, &date), seconds);
  }
  for (const RtcTimeDate& date :
       {RtcTimeDate{2000, 13, 1}, {2000, 0, 1}, {1969, 12, 31}, {2106, 2, 8}, {65535, 1, 1}}) {
    // Converted still expects ERR_OK, so the value alone tells that the date was out of range. The
    // highest second that stands for a date is therefore 0xFFFFFFFE.
    EXPECT_EQ(Converted(SysTimeRtcConvertDateToUtc, &date), 0xFFFFFFFF) << Text(date);
  }
}

TEST(SysTimeRtc, ConvertsHighResolutionValuesAndRefusesWhatIsNoDate) {
  RtcTimeDate date{};
  uint64_t value = 1;
  // A tick is 100 ns, so the second value lies 10,000 ticks, one millisecond, before 1970. Unlike
  // in the conversion from seconds, Sunday is 0 and the day of the year is 0.
  for (const auto& [ticks, text] : {std::pair{uint64_t{0}, "1601-01-01 00:00:00.000 1 0"},
                                    {116'444'735'999'990'000, "1969-12-31 23:59:59.999 3 0"},
                                    {116'447'328'000'000'000, "1970-01-04 00:00:00.000 0 0"},
                                    {kFixedHighRes, "2010-07-16 12:30:45.678 5 0"}}) {
    EXPECT_EQ(SysTimeRtcConvertHighResToDate(&ticks, &date), ERR_OK);
    EXPECT_EQ(Text(date), text);
    EXPECT_EQ(SysTimeRtcConvertDateToHighRes(&date, &value), ERR_OK);
    EXPECT_EQ(value, ticks);
  }
  value = UINT64_MAX;
  EXPECT_EQ(SysTimeRtcConvertHighResToDate(&value, &date), ERR_FAILED);
  // In turn: a leap day that 2100 lacks, a year before 1601, month 13, day 0 and hour 24.
  for (const RtcTimeDate& invalid :
       {RtcTimeDate{2100, 2, 29}, {1600, 1, 1}, {2000, 13, 1}, {2000, 1, 0}, {2000, 1, 1, 24}}) {
    EXPECT_EQ(SysTimeRtcConvertDateToHighRes(&invalid, &value), ERR_FAILED) << Text(invalid);
  }
}

TEST(SysTimeRtc, ReadsTheClockWithTheZoneOffsetAndSetsItWithout) {
  const test::FixedCalendar calendar({.bias = -60, .standard_bias = -15, .daylight_bias = -60});
  // A bias of -60 minutes is one hour east of UTC. The other two biases don't count here.
  EXPECT_EQ(SysTimeRtcGet(nullptr), kFixedSeconds + 3600);
  EXPECT_EQ(Converted(SysTimeRtcConvertUtcToLocal, 0xF000'0000), 0xF000'0000 + 3600);
  const RtcTimeDate second_day{1970, 1, 2};
  EXPECT_EQ(Converted(SysTimeRtcConvertDateToUtc, &second_day), 86400 + 3600);
  // Dates that the offset carries past the last second.
  for (const auto& [date, seconds] : {std::pair{RtcTimeDate{2106, 2, 7, 5, 28, 14}, 0xFFFF'FFFEU},
                                      {RtcTimeDate{2106, 2, 7, 5, 30}, 0xFFFF'FFFFU},
                                      {RtcTimeDate{2106, 2, 7, 6, 28, 14}, 0xFFFF'FFFFU}}) {
    // 05:28:14 plus 3600 seconds is exactly 0xFFFFFFFE. 05:30:00 would land 106 seconds beyond
    // that, and must not wrap to a small number.
    EXPECT_EQ(Converted(SysTimeRtcConvertDateToUtc, &date), seconds) << Text(date);
  }
  // West of UTC, the offset carries the first hour before the first second.
  ASSERT_TRUE(platform::SetTimeZone({.bias = 60}));
  for (const auto& [date, seconds] : {std::pair{RtcTimeDate{1970, 1, 1, 1}, 0U},
                                      {RtcTimeDate{1970, 1, 1, 0, 30}, 0xFFFF'FFFFU}}) {
    // 01:00 less 3600 seconds is 0, but 00:30 would be -1800.
    EXPECT_EQ(Converted(SysTimeRtcConvertDateToUtc, &date), seconds) << Text(date);
  }
  ASSERT_TRUE(platform::SetTimeZone({.bias = -60, .standard_bias = -15, .daylight_bias = -60}));

  // Setting takes the seconds as UTC; reading adds the hour.
  EXPECT_EQ(SysTimeRtcSet(0xF000'0000), ERR_OK);
  EXPECT_EQ(SysTimeRtcGet(nullptr), 0xF000'0000 + 3600);
  uint64_t value = kFixedHighRes + 1;
  EXPECT_EQ(SysTimeRtcHighResSet(&value), ERR_OK);
  // The conversions accept 0 as 1601-01-01, but the clock refuses it and keeps its time, down to
  // the odd tick.
  value = 0;
  EXPECT_EQ(SysTimeRtcHighResSet(&value), ERR_FAILED);
  EXPECT_EQ(SysTimeRtcHighResGet(&value), ERR_OK);
  EXPECT_EQ(value, kFixedHighRes + 1);
}

TEST(SysTimeRtc, CountsTheStandardBiasOfAZoneThatWasSet) {
  const test::FixedCalendar calendar;
  TimezoneInfo zone{
      .daylight_name = "Summer", .bias = -60, .standard_bias = -15, .daylight_bias = 5};
  // Leaves the field without a terminator; it comes back cut to 31 letters.
  std::ranges::fill(zone.standard_name, 'n');
  EXPECT_EQ(SysTimeRtcSetTimezone(&zone), ERR_OK);
  // The refused zone must not replace the stored one, whose bias of -60 is read back at the end.
  zone.bias = 2000;
  EXPECT_EQ(SysTimeRtcSetTimezone(&zone), ERR_FAILED);

  constexpr uint32_t kNow = kFixedSeconds + 75 * 60;
  EXPECT_EQ(SysTimeRtcGet(nullptr), kNow);
  // Reading the clock added 60 + 15 minutes, but this conversion takes off the 60 alone.
  EXPECT_EQ(Converted(SysTimeRtcConvertLocalToUtc, kNow), kNow - 3600);
  EXPECT_EQ(SysTimeRtcGetTimezone(&zone), ERR_OK);
  // Both count from the local kNow: 60 + 15 minutes for standard time, 60 - 5 for daylight time.
  EXPECT_EQ(zone.standard_time, kNow + 75 * 60);
  EXPECT_EQ(zone.daylight_time, kNow + 55 * 60);
  EXPECT_EQ(zone.standard_name, std::string(31, 'n'));
  EXPECT_STREQ(zone.daylight_name, "Summer");
  EXPECT_EQ(zone.bias, -60);
}

TEST(SysTimeRtc, TakesTheMachinesZoneWithoutItsDaylightTime) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Makes the C library read TZ. Only the clock is replaced below, so the zone still comes from
  // there.
  tzset();
  platform::ReplaceCalendarClock({kFixedSeconds});
  const ScopeExit restore(platform::RestoreCalendar);
  TimezoneInfo zone{};
  EXPECT_EQ(SysTimeRtcGetTimezone(&zone), ERR_OK);
  EXPECT_EQ(Format("%s %s %d %d %d", zone.standard_name, zone.daylight_name, zone.bias,
                   zone.standard_bias, zone.daylight_bias),
            "CET CEST -60 0 -60");
  EXPECT_EQ(SysTimeRtcGet(nullptr), kFixedSeconds + 3600);
  EXPECT_EQ(platform::ToLocalSeconds(kFixedSeconds), kFixedSeconds + 7200);
}

TEST(SysTimeRtc, ServesControllerPrograms) {
  const test::FixedCalendar calendar;
  // Declared after the calendar, so that the runtime stops before the clock is put back.
  const test::ScopedRuntime runtime;
  EXPECT_EQ(test::CallWrapper("systimertcget", 0), kFixedSeconds);
  const uint32_t before = SysTimeGetMs();
  const auto ms = static_cast<uint32_t>(test::CallWrapper("systimegetms"));
  // The wrapper's reading lies between the two others, and unsigned differences hold across a
  // wrap.
  EXPECT_LE(ms - before, MsSince(before));
  int32_t value = 0;
  EXPECT_EQ(test::CallWrapper("systimertccontrol", 2, &value), ERR_PARAMETER);
  EXPECT_EQ(test::CallWrapper("systimertccontrol", 1, &value), ERR_OK);
  EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace obrinda
