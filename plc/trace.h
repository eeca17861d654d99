// The log of one connection, which CVelmor and its device each write to.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string>

#include "components/cmplog/cmplog.h"
#include "platform/sync.h"

namespace obrinda {

inline constexpr uint32_t kDefaultLogFilter = kLogInfo | kLogWarning | kLogError | kLogException;

// Any thread may print while another changes the settings.
class Trace {
 public:
  explicit Trace(Handle logger) : logger_(logger) {}

  Handle logger() const { return logger_; }
  void set_logger(Handle logger) { logger_ = logger; }
  bool on() const { return on_; }
  uint32_t filter() const { return filter_; }
  void Switch(bool on, uint32_t filter);
  void set_plc_name(std::string_view name);

  bool Takes(uint32_t log_class) const {
    return on_ && (filter_ & log_class) != 0 && IsValid(logger_);
  }

  // Logs the line behind the PLC's name. A line that is filtered out is not formatted.
  [[gnu::format(printf, 4, 0)]] void Print(uint32_t log_class, ResultCode error_id,
                                           const char* format, va_list args) const;

 private:
  std::atomic<Handle> logger_;
  std::atomic<bool> on_ = false;
  std::atomic<uint32_t> filter_ = 0;
  mutable platform::Lock prefix_lock_;  // A leaf.
  std::string prefix_;
};

}  // namespace obrinda
