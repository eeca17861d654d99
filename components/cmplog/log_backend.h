// What a component offers, as interface kInterfaceLogBackend, to receive the entries of loggers.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

struct LogEntry;

// A logger's handle points to its LogOptions.
struct LogBackendInterface {
  InstanceBase* base;
  // Answers the backend's handle for this logger.
  Handle (*Open)(InstanceBase* instance, uint32_t class_id, Handle logger);
  ResultCode (*Close)(Handle backend);
  // Answers the handle to keep. A nonzero result ends the dump for this backend.
  Handle (*Write)(Handle backend, Handle logger, const LogEntry* entry, ResultCode* result);
};

}  // namespace obrinda
