// The words with which the bits of a logger's type are shown.
#pragma once

#include <initializer_list>

#include "components/cmplog/log_types.h"

namespace obrinda {

struct LogTypeLabel {
  uint32_t bit;
  const char* text;
};

// The text of the first label whose bit the type has.
inline const char* LabelOf(uint32_t type, std::initializer_list<LogTypeLabel> labels,
                           const char* otherwise = nullptr) {
  for (const LogTypeLabel& label : labels) {
    if (type & label.bit) return label.text;
  }
  return otherwise;
}

inline const char* TimeStampLabel(uint32_t type, const char* otherwise = nullptr) {
  return LabelOf(type,
                 {{kLogStampRtcHighRes, "rtc high resolution"},
                  {kLogStampMs, "milliseconds"},
                  {kLogStampUs, "microseconds"},
                  {kLogStampNs, "nanoseconds"}},
                 otherwise);
}

}  // namespace obrinda
