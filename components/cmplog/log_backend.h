// What a component offers, as interface kInterfaceLogBackend, to receive the entries of loggers.
#pragma once

#include "components/cmplog/log_types.h"

namespace obrinda {

// A logger's handle points to its LogOptions. The calls for one logger never overlap; those for
// different loggers may.
struct LogBackendInterface {
  InstanceBase* base;
  // Open and Close run with no lock of the log held. Answers the backend's handle for this logger.
  Handle (*Open)(InstanceBase* instance, uint32_t class_id, Handle logger);
  ResultCode (*Close)(Handle backend);
  // Answers the handle to keep. A nonzero result ends the dump for this backend, and the next dump
  // offers the entry again.
  //
  // Write runs on the thread that dumps the logger: the idle task, which also serves the network,
  // one that calls LogDumpAll, LogDumpEntries or LogDelete, one that starts or stops the runtime,
  // or, for a logger of kLogDumpAlways ("PlcLog" becomes one when the runtime stops), the thread
  // that logs. That one is inside every lock that it holds, since the library logs under its own
  // locks, and whoever logs to the logger waits for the running Write. So Write may call no
  // function of ours that takes a lock, those of CVelmor, the router and the gateway client
  // included, takes no lock under which anyone logs, and must not block. What it logs itself
  // waits for the next dump.
  Handle (*Write)(Handle backend, Handle logger, const LogEntry* entry, ResultCode* result);
};

// The options of the logger that a backend was called with, safe from other threads' changes.
LogOptions LogOptionsOf(Handle logger);

}  // namespace obrinda
