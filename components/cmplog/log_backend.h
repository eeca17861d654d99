// What a component offers, as interface kInterfaceLogBackend, to receive the entries of loggers.
#pragma once

#include "components/cmplog/log_types.h"

namespace obrinda {

// A logger's handle points to its LogOptions. The calls for one logger never overlap; those for
// different loggers may.
struct LogBackendInterface {
  InstanceBase* base;
  // Answers the backend's handle for this logger.
  Handle (*Open)(InstanceBase* instance, uint32_t class_id, Handle logger);
  ResultCode (*Close)(Handle backend);
  // Answers the handle to keep. A nonzero result ends the dump for this backend, and the next dump
  // offers the entry again. Whoever logs to a logger of kLogDumpAlways waits for its running Write,
  // which must therefore take no lock under which anyone logs.
  Handle (*Write)(Handle backend, Handle logger, const LogEntry* entry, ResultCode* result);
};

// The options of the logger that a backend was called with, safe from other threads' changes.
LogOptions LogOptionsOf(Handle logger);

}  // namespace obrinda
