// The times of a file as SysFile and SysDir give them out.
#pragma once

#include <algorithm>

#include "components/sysfile/sysfile.h"
#include "platform/calendar.h"
#include "platform/file.h"

namespace obrinda {

inline FileTimes LocalTimesOf(const platform::FileStatus& status) {
  const auto local = [](int64_t utc) {
    return static_cast<uint32_t>(std::clamp<int64_t>(platform::ToLocalSeconds(utc), 0, UINT32_MAX));
  };
  return {local(status.created), local(status.accessed), local(status.modified)};
}

}  // namespace obrinda
