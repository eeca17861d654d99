// The records of the log: a logger's options and its entries.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum LogClass : uint32_t {
  kLogInfo = 0x01,
  kLogWarning = 0x02,
  kLogError = 0x04,
  kLogException = 0x08,
  kLogDebug = 0x10,
  kLogPrint = 0x20,
  kLogDeviceTrace = 0x40,
  kLogRelativeTime = 0x80,
};

enum LogType : uint32_t {
  kLogTypeHighSpeed = 0x0001,
  kLogTypeSafe = 0x0002,
  kLogTypeNormal = 0x0004,
  kLogStampRtc = 0x0010,
  kLogStampMs = 0x0020,
  kLogStampUs = 0x0040,
  kLogStampNs = 0x0080,
  kLogNotSwitchable = 0x0100,  // LogEnable and LogDisable refuse.
  kLogDumpCyclic = 0x0200,     // A few entries in every cycle of the idle task.
  kLogDumpAlways = 0x0400,     // Each entry before LogAdd returns.
  kLogDumpOnClose = 0x0800,
  kLogDumpOnRequest = 0x1000,
  kLogStampRtcHighRes = 0x2000,
  kLogPlainText = 0x4000,  // Log files get plain lines in place of comma-separated ones.
};

struct LogOptions {
  char name[512];
  int32_t enable;
  uint32_t type;        // LogType bits.
  uint32_t filter;      // The LogClass bits that the logger takes.
  int32_t max_entries;  // A number below 1 is replaced by the size that the ring has.
  int32_t max_file_size;
  int32_t max_files;
};

struct LogEntry {
  uint64_t time_stamp;    // Only kLogStampRtcHighRes fills the high half.
  ComponentId component;  // An entry of kNone reaches no backend.
  uint32_t log_class;
  ResultCode error_id;
  int32_t info_id;
  char text[256];
};

static_assert(sizeof(LogOptions) == 536 && sizeof(LogEntry) == 280);

}  // namespace obrinda
