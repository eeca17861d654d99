// A connection's own log.
#include "plc/velmor/connection.h"
#include "plc/velmor/operation.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr char kDefaultLogName[] = "Velmor.log";
constexpr LogOptions kOwnLogOptions{
    .enable = 1,
    .type = kLogTypeNormal | kLogDumpAlways | kLogStampRtcHighRes | kLogPlainText,
    .filter = 0xFFFFFFFF,
    .max_entries = 100,
};

}  // namespace

void Connection::Log(uint32_t log_class, const char* format, ...) const {
  if (!trace_.Takes(log_class)) return;
  va_list args;
  va_start(args, format);
  trace_.Print(log_class, ERR_OK, format, args);
  va_end(args);
}

void Connection::LogFailure(uint32_t log_class, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(log_class, ERR_FAILED, format, args);
  va_end(args);
}

void Connection::SetLogging(bool on, uint32_t filter) {
  const Guard settings(settings_lock_);
  config_.logging = on;
  config_.log_filter = filter;
  trace_.Switch(on, filter);
  if (on && IsValid(trace_.logger())) LogSetFilter(trace_.logger(), filter);
  if (!device_) return;
  if (on && trace_.logger() == nullptr) OpenLog(kDefaultLogName);
  device_->SetLogging(on, filter);
}

int Connection::OpenLog(const char* name) {
  const Guard settings(settings_lock_);
  if (!trace_.on()) return RESULT_NO_LOG;
  if (name == nullptr) return RESULT_FAILED;
  LogOptions options = kOwnLogOptions;
  CopyText(options.name, name);
  options.max_file_size = log_file_size_;
  options.max_files = log_file_count_;
  const Handle logger = opened_logs_.emplace_back(options).logger();
  if (!IsValid(logger)) {
    opened_logs_.pop_back();
    return RESULT_FAILED;
  }
  trace_.set_logger(logger);
  if (device_) device_->SetLogger(logger);
  return RESULT_OK;
}

}  // namespace obrinda

bool CVelmor::SetLogging(bool on, uint32_t filter) {
  const obrinda::Operation op(connection_, "SetLogging(bLogging=%d, ulFilter=0x%x)", on, filter);
  op->SetLogging(on, filter);
  return op.Give(on);
}

bool CVelmor::IsLoggingEnabled() const {
  const obrinda::Operation op(connection_, "IsLoggingEnabled()");
  return op.Give(op->trace_.on());
}

void CVelmor::SetLogFileSize(int32_t bytes, int32_t files) {
  const obrinda::Operation op(connection_, "SetLogFileSize(lSize=%d, lFiles=%d)", bytes, files);
  const obrinda::Guard settings(op->settings_lock_);
  op->log_file_size_ = bytes;
  op->log_file_count_ = files;
  op.End();
}

int CVelmor::OpenLog(const char* name) {
  const obrinda::Operation op(connection_, "OpenLog(pszLogName=%s)", name != nullptr ? name : "");
  return op.Answer(op->OpenLog(name));
}

void CVelmor::SetLogHandle(ObrindaHandle logger) {
  const obrinda::Operation op(connection_, "SetLogHandle(hLogger=0x%p)", logger);
  op->trace_.set_logger(logger);
  op.End();
}

ObrindaHandle CVelmor::GetLogHandle() const {
  const obrinda::Operation op(connection_, "GetLogHandle()");
  return op.Give(op->trace_.logger());
}

int CVelmor::LogPrint(uint32_t log_class, int32_t error_id, const char* format, ...) {
  if (format == nullptr) return RESULT_OK;
  va_list args;
  va_start(args, format);
  connection_->trace_.Print(log_class, error_id, format, args);
  va_end(args);
  return RESULT_OK;
}

int CVelmor::LogWrite(uint32_t, uint32_t log_class, int32_t error_id, const char* format, ...) {
  const ObrindaHandle logger = connection_->trace_.logger();
  if (!obrinda::IsValid(logger)) return RESULT_NO_LOG;
  va_list args;
  va_start(args, format);
  const ResultCode result = obrinda::LogAddArg(logger, obrinda::ComponentId::kCmpVelmor, log_class,
                                               error_id, 0, format, args);
  va_end(args);
  return result == ERR_OK ? RESULT_OK : RESULT_FAILED;
}
