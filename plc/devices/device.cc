// What every device shares, and the answers of the operations that a device may leave out.
#include "plc/devices/device.h"

#include <algorithm>
#include <cstdarg>

namespace obrinda {
namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr int32_t kMinTimeoutMs = 1000;

DeviceResult RefuseAsUnsupported(int32_t* refusal) {
  return Answer(kDeviceOk, refusal, kDeviceNotSupported);
}

}  // namespace

CPLCComBase::CPLCComBase(uint32_t id, Handle logger) : id_(id), trace_(logger) {}

CPLCComBase::CPLCComBase(const PlcIni& ini, Handle logger) : CPLCComBase(ini.id(), logger) {
  ini_directory_ = ini.directory();
  const auto& name = ini.name();
  if (!name) return;
  precheck_identity_ = ini.Int("precheckidentity", 1) != 0;
  buffer_size_ = ini.Int("buffersize", 0);
  timeout_ = std::max(ini.Int("timeout", static_cast<int32_t>(timeout_)), kMinTimeoutMs);
  tries_ = ini.Int("tries", static_cast<int32_t>(tries_));
  trace_.Switch(ini.Int("logevents", 0) == 1, ini.Int("logfilter", kDefaultLogFilter));
  trace_.set_plc_name(*name);
}

CPLCComBase::CPLCComBase(const PlcConfig* config, Handle logger) : CPLCComBase(kNoId, logger) {
  if (config == nullptr) return;
  id_ = config->id;
  precheck_identity_ = config->precheckidentity;
  buffer_size_ = config->buffersize;
  timeout_ = std::max<uint32_t>(config->timeout, kMinTimeoutMs);
  tries_ = config->tries;
  trace_.Switch(config->logging, config->log_filter);
  trace_.set_plc_name(config->name);
}

CPLCComBase::~CPLCComBase() = default;

void CPLCComBase::LogPrint(uint32_t log_class, ResultCode error_id, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(log_class, error_id, format, args);
  va_end(args);
}

void CPLCComBase::TraceLine(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(kLogDeviceTrace, ERR_OK, format, args);
  va_end(args);
}

void CPLCComBase::TraceFailure(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(kLogError, ERR_FAILED, format, args);
  va_end(args);
}

void CPLCComBase::SetTargetByteOrder(bool motorola) {
  target_order_ = motorola ? ByteOrder::kBig : ByteOrder::kLittle;
}

DeviceResult CPLCComBase::SetTimeout(uint32_t ms) {
  timeout_ = ms;
  return kDeviceOk;
}

DeviceResult CPLCComBase::ScanNetwork(void*, ScanCallback) { return kDeviceNotSupported; }

DeviceResult CPLCComBase::SetConfig(const PlcConfig*, const PlcDeviceDesc*) {
  return kDeviceFailed;
}

DeviceResult CPLCComBase::SetProjectName(const char*) { return kDeviceOk; }

DeviceResult CPLCComBase::GetApplicationList(const char* const**, uint32_t*) {
  return kDeviceNotSupported;
}

DeviceResult CPLCComBase::GetApplicationStatus(int32_t*, const char*) {
  return kDeviceNotSupported;
}

DeviceResult CPLCComBase::SetApplicationStatus(int32_t, const char*) { return kDeviceNotSupported; }

DeviceResult CPLCComBase::LoadSymbolsOffline() { return kDeviceFailed; }

DeviceResult CPLCComBase::ReservedSlot24() { return kDeviceFailed; }

DeviceResult CPLCComBase::GetLastDeviceError() { return kDeviceOk; }

DeviceResult CPLCComBase::GetVarListSizes(DeviceVarList*, uint32_t*, uint32_t) {
  return kDeviceNotSupported;
}

DeviceResult CPLCComBase::GetVarListChanges(DeviceVarList*, VarValue***, uint32_t*,
                                            const uint32_t**, uint32_t*) {
  return kDeviceNotSupported;
}

DeviceResult CPLCComBase::CreateDirectory(const char*, int32_t* refusal) {
  return RefuseAsUnsupported(refusal);
}

DeviceResult CPLCComBase::RenameDirectory(const char*, const char*, int32_t* refusal) {
  return RefuseAsUnsupported(refusal);
}

DeviceResult CPLCComBase::DeleteDirectory(const char*, int32_t* refusal) {
  return RefuseAsUnsupported(refusal);
}

DeviceResult CPLCComBase::GetAppInfo(const char*, const PrjInfo**, const AppInfo**) {
  return kDeviceNotSupported;
}

}  // namespace obrinda
