// A calendar clock that stands still and a zone of the test's choice, in place of the machine's.
#pragma once

#include "platform/calendar.h"
#include "support/scope.h"

namespace obrinda::test {

// Friday, 2010-07-16 12:30:45.678 UTC.
inline constexpr uint32_t kFixedSeconds = 1'279'283'445;
inline constexpr uint64_t kFixedHighRes = 129'237'570'456'780'000;

class FixedCalendar : Pinned {
 public:
  explicit FixedCalendar(const platform::TimeZone& zone = {}) {
    platform::ReplaceCalendarClock({kFixedSeconds, 678'000'000});
    platform::SetTimeZone(zone);
  }
  ~FixedCalendar() { platform::RestoreCalendar(); }
};

}  // namespace obrinda::test
