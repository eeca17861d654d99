#include "components/sysout/sysout.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "components/cm/cm.h"
#include "components/cm/component.h"
#include "components/cm/instance.h"
#include "components/cmplog/log_backend.h"
#include "components/systimertc/date_record.h"
#include "platform/calendar.h"
#include "platform/debug_output.h"
#include "support/text.h"

namespace obrinda {
namespace {

using Line = std::array<char, 512>;

constexpr size_t kMaxComponentName = 29;
constexpr Word kBackendHandle = 1;
constexpr uint32_t kNsPerMs = 1'000'000;

[[gnu::format(printf, 1, 0)]] Line FormatLine(const char* format, va_list args) {
  Line line{};
  std::vsnprintf(line.data(), line.size(), format, args);
  return line;
}

const char* ClassMark(uint32_t log_class) {
  switch (log_class) {
    case kLogError:
      return "****";
    case kLogException:
      return "####";
    case kLogWarning:
      return "!!!!";
    default:
      return "";
  }
}

void PrintEntry(uint32_t logger_type, const LogEntry& entry) {
  if (entry.log_class == kLogPrint) {
    SysOutPrintf("%s\n", entry.text);
    return;
  }
  char name[kMaxComponentName + 1] = "";
  if (CMGetCmpName(entry.component, name, sizeof name) == ERR_FAILED) CopyText(name, "???");
  const bool high_resolution = (logger_type & kLogStampRtcHighRes) != 0;
  const uint64_t time =
      high_resolution ? entry.time_stamp : static_cast<uint32_t>(entry.time_stamp);
  SysOutPrintf("%0*" PRIu64 ": Cmp=%s, Class=%d, Error=%d, Info=%d, pszInfo=%s %s\n",
               high_resolution ? 20 : 8, time, name, static_cast<int32_t>(entry.log_class),
               entry.error_id, entry.info_id, ClassMark(entry.log_class), entry.text);
}

Handle OpenBackend(InstanceBase*, uint32_t, Handle) {
  return reinterpret_cast<Handle>(kBackendHandle);
}

ResultCode CloseBackend(Handle) { return ERR_OK; }

Handle WriteEntry(Handle backend, Handle logger, const LogEntry* entry, ResultCode* result) {
  if (!IsValid(logger) || entry == nullptr) return Answer(backend, result, ERR_PARAMETER);
  PrintEntry(LogOptionsOf(logger).type, *entry);
  return Answer(backend, result, ERR_OK);
}

struct DebugOutput : InstanceBase {
  constexpr DebugOutput() : InstanceBase(InstanceHead(this)) {}

  void* Interface(uint32_t id) {
    if (id == kInterfaceBase) return base;
    if (id == kInterfaceLogBackend) return &backend;
    return id == kInterfaceDebugOutput ? &output : nullptr;
  }

  DebugOutputInterface output{this, SysOutPrintf, SysOutVPrintf, SysOutDebug, SysOutDebugArg};
  LogBackendInterface backend{this, OpenBackend, CloseBackend, WriteEntry};
};
constinit DebugOutput g_instance;

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT_SYSTEM) platform::SelectDebugOutput();
  if (hook == CH_INIT2) {
    CMRegisterInstance(kClassSysOut, 0, CMCreateInstance(kClassSysOut, nullptr));
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(SysOutPrintf),
    OBRINDA_FUNCTION(SysOutVPrintf),
    OBRINDA_FUNCTION(SysOutDebug),
    OBRINDA_FUNCTION(SysOutDebugArg),
};
constexpr Component kSysOut{.id = ComponentId::kSysOut,
                            .api = kApi,
                            .hook = OnHook,
                            .class_id = kClassSysOut,
                            .create_instance = CreateOnlyInstance<g_instance, kClassSysOut>,
                            .delete_instance = KeepOnlyInstance};

}  // namespace

extern "C" OBRINDA_API ResultCode SysOut__Entry(ComponentInitRecord* record) {
  return Attach<kSysOut>(record);
}

ResultCode SysOutPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ResultCode result = SysOutVPrintf(format, args);
  va_end(args);
  return result;
}

ResultCode SysOutVPrintf(const char* format, va_list args) {
  if (format == nullptr) return ERR_PARAMETER;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    platform::WriteDebugOutput(FormatLine(format, args).data());
    return ERR_OK;
  });
}

ResultCode SysOutDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ResultCode result = SysOutVPrintf(format, args);
  va_end(args);
  return result;
}

ResultCode SysOutDebugArg(const char* format, va_list args) {
  if (format == nullptr) return ERR_PARAMETER;
  const platform::UtcTime now = platform::CalendarTime();
  const DateRecord local = RtcSecondsToDate(platform::ToLocalSeconds(now.seconds), 0);
  return SysOutPrintf("(%02d:%02d:%02d.%03u) %s", local.hour, local.minute, local.second,
                      now.nanoseconds / kNsPerMs, FormatLine(format, args).data());
}

}  // namespace obrinda
