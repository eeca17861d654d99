#include "plc/velmor/operation.h"

#include <cstring>

#include "support/text.h"

namespace obrinda {
namespace {

ResultCode ErrorIdOf(int result) { return result == RESULT_OK ? ERR_OK : ERR_FAILED; }

}  // namespace

Operation::Operation(std::shared_ptr<Connection> connection, const char* format, ...)
    : connection_(std::move(connection)), name_(format) {
  va_list args;
  va_start(args, format);
  TraceEntry(format, args);
  va_end(args);
}

Operation::Operation(std::shared_ptr<Connection> connection, uint32_t log_class, const char* format,
                     ...)
    : connection_(std::move(connection)), log_class_(log_class), name_(format) {
  va_list args;
  va_start(args, format);
  TraceEntry(format, args);
  va_end(args);
}

int Operation::Answer(int result, const char* remark) const {
  if (!connection_->trace().Takes(log_class_)) return result;
  return AnswerWithLine(result, "CVelmor: <-%.*s(Result=%d%s)", NameLength(), name_, result,
                        remark);
}

int Operation::AnswerWithLine(int result, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  connection_->trace().Print(log_class_, ErrorIdOf(result), format, args);
  va_end(args);
  return result;
}

uintptr_t Operation::GiveList(uintptr_t handle) const {
  AnswerWithLine(handle != 0 ? RESULT_OK : RESULT_FAILED, "CVelmor: <-%.*s(Result=%" PRIuPTR ")",
                 NameLength(), name_, handle);
  return handle;
}

void Operation::End() const {
  connection_->Log(log_class_, "CVelmor: <-%.*s()", NameLength(), name_);
}

void Operation::TraceEntry(const char* format, va_list args) const {
  if (!connection_->trace().Takes(log_class_)) return;
  CatchingExhaustion(false, [&] {
    connection_->Log(log_class_, "CVelmor: ->%s", FormatTraceArgs(format, args).c_str());
    return true;
  });
}

void Operation::TraceValue(int64_t value) const {
  connection_->Log(log_class_, "CVelmor: <-%.*s(Result=%" PRId64 ")", NameLength(), name_, value);
}

int Operation::NameLength() const { return static_cast<int>(std::strcspn(name_, "(")); }

}  // namespace obrinda
