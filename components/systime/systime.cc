#include "components/systime/systime.h"

#include "components/cm/component.h"
#include "platform/clock.h"

namespace obrinda {
namespace {

constexpr uint64_t kNsPerUs = 1000;

constexpr ApiEntry kApi[] = {
    Wrapper<SysTimeGetMs>("systimegetms"), Wrapper<SysTimeGetUs>("systimegetus"),
    Wrapper<SysTimeGetNs>("systimegetns"), OBRINDA_FUNCTION(SysTimeGetMs),
    OBRINDA_FUNCTION(SysTimeGetUs),        OBRINDA_FUNCTION(SysTimeGetNs),
};
constexpr Component kSysTime{.id = ComponentId::kSysTime, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysTime__Entry(ComponentInitRecord* record) {
  return Attach<kSysTime>(record);
}

// The platform's count never runs backwards, so no earlier value needs to be remembered.
uint32_t SysTimeGetMs() { return platform::TickCount(); }

ResultCode SysTimeGetUs(uint64_t* microseconds) {
  if (microseconds == nullptr) return ERR_PARAMETER;
  *microseconds = platform::MonotonicNs() / kNsPerUs;
  return ERR_OK;
}

ResultCode SysTimeGetNs(uint64_t* nanoseconds) {
  if (nanoseconds == nullptr) return ERR_PARAMETER;
  *nanoseconds = platform::MonotonicNs();
  return ERR_OK;
}

}  // namespace obrinda
