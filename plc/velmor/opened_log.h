// A connection's use of a logger that it asked for by name. Connections that name the same file
// share one logger, which lasts until the last of them is done with it.
#pragma once

#include <memory>

#include "components/cmplog/cmplog.h"
#include "support/scope.h"

namespace obrinda {

class OpenedLog : Pinned {
 public:
  // Creates the logger, with a file, unless there is one of that name already.
  explicit OpenedLog(const LogOptions& options);
  ~OpenedLog();

  // Not valid when none could be made.
  Handle logger() const { return logger_; }

 private:
  class FileLog;

  Handle logger_;
  std::shared_ptr<FileLog> created_;  // Null for a logger that no connection created.
};

}  // namespace obrinda
