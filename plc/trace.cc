/*
 * Prints the log lines of a connection, filtered by class and led by the PLC's name.
 */
#include "plc/trace.h"

#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMaxNameLength = 128;

}  // namespace

void Trace::Switch(bool on, uint32_t filter) {
  // Stored before on_, so a thread that sees logging switched on here also sees its filter.
  filter_ = filter;
  on_ = on;
}

void Trace::set_plc_name(std::string_view name) {
  const Guard guard(prefix_lock_);
  prefix_.clear();
  if (!name.empty()) prefix_.append("[").append(name.substr(0, kMaxNameLength)).append("]: ");
}

void Trace::Print(uint32_t log_class, ResultCode error_id, const char* format, va_list args) const {
  if (!Takes(log_class)) return;
  CatchingExhaustion(ERR_NO_MEMORY, [&]() {
    std::string line = FormatTraceArgs(format, args);
    // The guard ends with this statement, so LogAdd runs without the lock.
    if (const Guard guard(prefix_lock_); !prefix_.empty()) line.insert(0, prefix_);
    LogAdd(logger_, ComponentId::kCmpVelmor, log_class, error_id, 0, "%s", line.c_str());
    return ERR_OK;
  });
}

}  // namespace obrinda
