#include "components/cmplog/logger_list.h"

#include <algorithm>
#include <string_view>

#include "components/cm/component.h"
#include "components/cmplog/cmplog.h"
#include "components/systimertc/systimertc.h"
#include "support/text.h"

namespace obrinda {
namespace logging {
namespace {

constexpr std::string_view kDefaultName = "PlcLog";
constexpr uint32_t kAllClasses = 0xFFFFFFFF;

// All guarded by the ring lock.
constinit ComponentState<LoggerList> g_loggers;
constinit std::array<LogEntry, kDefaultMaxEntries> g_boot_ring{};
constinit uint64_t g_boot_count = 0;

void TakeBootEntries(Logger& logger, uint32_t time_stamp) {
  const uint64_t end = std::exchange(g_boot_count, 0);
  for (uint64_t n = end - std::min<uint64_t>(end, g_boot_ring.size()); n != end; ++n) {
    LogEntry& entry = g_boot_ring[n % g_boot_ring.size()];
    entry.time_stamp = time_stamp;
    logger.Store(entry);
  }
}

LoggerList::iterator PositionOf(Handle handle) {
  if (handle == nullptr) return g_loggers->begin();
  return std::ranges::find(*g_loggers, handle, &Logger::handle);
}

LoggerList::iterator PositionOfName(std::string_view name) {
  if (name.empty() || name == kDefaultName) return g_loggers->begin();
  return std::ranges::find_if(
      *g_loggers, [name](const auto& logger) { return logger->options().name == name; });
}

Handle HandleAt(LoggerList::iterator position, ResultCode* result, ResultCode when_missing) {
  if (position == g_loggers->end()) return Answer(kInvalidHandle, result, when_missing);
  return Answer((*position)->handle(), result, ERR_OK);
}

}  // namespace

void CreateLoggerList() {
  LogOptions options = kDefaultOptions;
  CopyText(options.name, kDefaultName);
  options.type = kLogTypeNormal | kLogStampRtc | kLogNotSwitchable | kLogDumpCyclic;
  options.filter = kAllClasses;
  const auto logger = std::make_shared<Logger>(options);
  const uint32_t now = SysTimeRtcGet(nullptr);

  const RingGuard guard;
  g_loggers.Create(LoggerList{logger});
  TakeBootEntries(*logger, now);
}

void DestroyLoggerList() {
  const RingGuard guard;
  g_loggers.Destroy();
}

bool HasLoggerList() { return static_cast<bool>(g_loggers); }

LoggerList AllLoggers() {
  const RingGuard guard;
  return g_loggers ? *g_loggers : LoggerList();
}

std::shared_ptr<Logger> NextToDump(size_t& position, uint32_t type_bits) {
  const RingGuard guard;
  for (; g_loggers && position < g_loggers->size(); ++position) {
    const std::shared_ptr<Logger>& logger = (*g_loggers)[position];
    if (logger->HasUndumped() && logger->IsActive(type_bits)) return logger;
  }
  return nullptr;
}

std::shared_ptr<Logger> FindLogger(Handle handle) {
  const RingGuard guard;
  if (!g_loggers) return nullptr;
  const auto position = PositionOf(handle);
  return position != g_loggers->end() ? *position : nullptr;
}

bool AddToBootRing(const LogEntry& entry) {
  const RingGuard guard;
  if (g_loggers) return false;
  g_boot_ring[g_boot_count++ % g_boot_ring.size()] = entry;
  return true;
}

}  // namespace logging

using logging::g_loggers;
using logging::HandleAt;
using logging::RingGuard;

Handle LogCreate(const LogOptions* options, ResultCode* result) {
  if (options == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const RingGuard guard;
  if (!g_loggers) return Answer(kInvalidHandle, result, ERR_NOT_INITIALISED);
  LogOptions own = *options;
  own.name[sizeof own.name - 1] = '\0';
  if (const Handle existing = LogOpen(own.name, result); IsValid(existing)) return existing;

  const Handle created = CatchingExhaustion(kInvalidHandle, [&] {
    return g_loggers->emplace_back(std::make_shared<logging::Logger>(own))->handle();
  });
  return Answer(created, result, IsValid(created) ? ERR_OK : ERR_NO_MEMORY);
}

Handle LogOpen(const char* name, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const RingGuard guard;
  if (!g_loggers) return Answer(kInvalidHandle, result, ERR_FAILED);
  return HandleAt(logging::PositionOfName(name), result, ERR_FAILED);
}

ResultCode LogClose(Handle logger) { return logger == kInvalidHandle ? ERR_PARAMETER : ERR_OK; }

ResultCode LogDelete(Handle logger) {
  if (logger == nullptr) return ERR_PARAMETER;
  const auto deleted = logging::FindLogger(logger);
  if (!deleted) return ERR_PARAMETER;
  deleted->ChangeOptions([](LogOptions& options) { options.enable = 0; });
  if (deleted->options().type & kLogDumpOnClose) deleted->Flush();
  deleted->Close(/*also_unopened=*/true);

  // Listed to the last, since its backends may ask for it while they write and close.
  const RingGuard guard;
  if (g_loggers) std::erase(*g_loggers, deleted);
  return ERR_OK;
}

Handle LogGetFirstLogger(ResultCode* result) {
  const RingGuard guard;
  if (!g_loggers) return Answer(kInvalidHandle, result, ERR_NOT_INITIALISED);
  return HandleAt(g_loggers->begin(), result, ERR_PARAMETER);
}

Handle LogGetNextLogger(Handle logger, ResultCode* result) {
  const RingGuard guard;
  if (!logging::FindLogger(logger)) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  return HandleAt(std::next(logging::PositionOf(logger)), result, ERR_NO_OBJECT);
}

}  // namespace obrinda
