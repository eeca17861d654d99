#include "components/cmplog/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <span>

#include "components/systime/systime.h"
#include "components/systimertc/systimertc.h"
#include "support/text.h"

namespace obrinda {

LogOptions LogOptionsOf(Handle logger) {
  const logging::RingGuard guard;
  return *static_cast<const LogOptions*>(logger);
}

namespace logging {
namespace {

using platform::Shelter;

constexpr size_t kEntriesPerCycle = 4;
constexpr size_t kAllEntries = std::numeric_limits<size_t>::max();

// Never destroyed, since threads log before the start and after the stop.
constinit platform::Lock g_ring_lock;

uint64_t Reading(ResultCode (*clock)(uint64_t*)) {
  uint64_t value = 0;
  clock(&value);
  return value;
}

uint64_t TimeStamp(uint32_t type) {
  if (type & kLogStampRtcHighRes) return Reading(SysTimeRtcHighResGet);
  if (type & kLogStampMs) return SysTimeGetMs();
  if (type & kLogStampUs) return static_cast<uint32_t>(Reading(SysTimeGetUs));
  if (type & kLogStampNs) return static_cast<uint32_t>(Reading(SysTimeGetNs));
  return (type & kLogStampRtc) ? SysTimeRtcGet(nullptr) : 0;
}

size_t DumpLimit(uint32_t type) { return (type & kLogDumpCyclic) ? kEntriesPerCycle : kAllEntries; }

}  // namespace

RingGuard::RingGuard() : guard_(g_ring_lock) {}

Logger::Logger(const LogOptions& options)
    : options_(options), ring_(options.max_entries > 0 ? options.max_entries : kDefaultMaxEntries) {
  options_.max_entries = ring_.capacity();
}

uint32_t Logger::type() const {
  const RingGuard guard;
  return options_.type;
}

bool Logger::IsActive(uint32_t type_bits) const {
  const RingGuard guard;
  return options_.enable != 0 && (options_.type & type_bits) != 0;
}

ResultCode Logger::Admit(uint32_t log_class) const {
  const RingGuard guard;
  if (options_.enable == 0) return ERR_FAILED;
  return (options_.filter & log_class) != 0 ? ERR_OK : ERR_PARAMETER;
}

bool Logger::FitRing() {
  const int32_t wanted = options_.max_entries;
  const bool fitted = CatchingExhaustion(false, [&] {
    if (wanted > 0 && wanted != ring_.capacity()) ring_.Resize(wanted);
    return true;
  });
  if (wanted != ring_.capacity()) options_.max_entries = ring_.capacity();
  return fitted;
}

void Logger::Add(LogEntry entry) {
  const Shelter shelter;
  const uint32_t type_bits = type();
  // Waiting before the entry is stored keeps the ring from overrunning a slow backend.
  LooseGuard dump_guard(dump_lock_, std::defer_lock);
  if (type_bits & kLogDumpAlways) dump_guard.lock();

  entry.time_stamp = TimeStamp(type_bits);
  {
    const RingGuard guard;
    if (entry.log_class == kLogRelativeTime) MarkRelativeTime(entry);
    Store(entry);
  }
  if (dump_guard) WriteToBackends(DumpLimit(type_bits));
}

void Logger::Store(const LogEntry& entry) {
  const RingGuard guard;
  // The size may have been changed through LogGetOptions.
  FitRing();
  ring_.Add(entry);
  undumped_ = true;
}

void Logger::MarkRelativeTime(LogEntry& entry) const {
  const LogEntry plain = entry;
  const uint64_t elapsed = entry.time_stamp - ring_.slot(ring_.newest_slot()).time_stamp;
  const int length = std::snprintf(entry.text, sizeof entry.text, "<TimeRel>%d</TimeRel>",
                                   static_cast<int32_t>(elapsed));
  CopyText(std::span(entry.text).subspan(length), plain.text);
}

void Logger::Dump() {
  const Shelter shelter;
  const LooseGuard guard(dump_lock_, std::try_to_lock);
  if (guard) WriteToBackends(DumpLimit(type()));
}

void Logger::Flush() {
  const Shelter shelter;
  const Guard guard(dump_lock_);
  WriteToBackends(kAllEntries);
}

void Logger::WriteToBackends(size_t limit) {
  if (std::exchange(dumping_, true)) return;
  const ScopeExit done([this] { dumping_ = false; });
  // Before the ring is read: what is stored meanwhile sets it again.
  undumped_ = false;
  bool all_written = true;
  for (Backend& backend : backends_) {
    if (backend.interface != nullptr && !WriteTo(backend, limit)) all_written = false;
  }
  if (!all_written) undumped_ = true;
}

bool Logger::WriteTo(Backend& backend, size_t limit) {
  const LogBackendInterface* interface = backend.interface;
  // What is logged meanwhile waits for the next dump, or this one might never end.
  const uint64_t end = ReadRing([](const Ring& ring) { return ring.end(); });

  for (size_t written = 0; written < limit; ++backend.next_entry) {
    LogEntry entry;
    {
      const RingGuard guard;
      backend.next_entry = std::max(backend.next_entry, ring_.first());
      if (backend.next_entry >= end) return true;
      entry = ring_.entry(backend.next_entry);
    }
    if (entry.component == ComponentId::kNone) continue;

    ResultCode result = ERR_OK;
    const Handle answer = interface->Write(backend.handle, handle(), &entry, &result);
    // A backend may detach itself while it writes.
    if (backend.interface != interface) return false;
    backend.Keep(answer);
    if (result != ERR_OK) return false;
    ++written;
  }
  return false;
}

void Logger::Backend::Keep(Handle answer) {
  handle = answer;
  std::atomic_ref(instance->instance_word).store(answer, std::memory_order_relaxed);
}

void Logger::Backend::Close() const {
  interface->Close(handle);
  Release();
}

Logger::Backend* Logger::SlotOf(const LogBackendInterface* interface) {
  const auto slot = std::ranges::find(backends_, interface, &Backend::interface);
  return slot != backends_.end() ? &*slot : nullptr;
}

ResultCode Logger::CheckRoom(uint32_t class_id, const LogBackendInterface* interface) {
  const Shelter shelter;
  const Guard guard(dump_lock_);
  if (closed_) return ERR_PARAMETER;
  const auto is_same = [&](const Backend& other) {
    return other.interface == interface || (other.interface && other.class_id == class_id);
  };
  if (std::ranges::any_of(backends_, is_same)) return ERR_DUPLICATE;
  return SlotOf(nullptr) != nullptr ? ERR_OK : ERR_FAILED;
}

ResultCode Logger::Attach(uint32_t class_id, LogBackendInterface* interface) {
  if (const ResultCode refusal = CheckRoom(class_id, interface)) return refusal;
  auto* instance = static_cast<InstanceBase*>(interface->base->FindInterface(
      reinterpret_cast<InstanceBase*>(interface), kInterfaceBase, nullptr));
  if (instance == nullptr) return ERR_PARAMETER;

  // Open and Close run without our locks, so the slot may be gone by the time Open returns.
  Backend backend{.interface = interface, .instance = instance, .class_id = class_id};
  backend.Keep(interface->Open(instance, class_id, handle()));
  const Shelter shelter;
  LooseGuard guard(dump_lock_);
  if (const ResultCode refusal = CheckRoom(class_id, interface)) {
    guard.unlock();
    backend.Close();
    return refusal;
  }
  *SlotOf(nullptr) = backend;
  undumped_ = true;
  return ERR_OK;
}

bool Logger::Holds(const LogBackendInterface* interface) {
  const Shelter shelter;
  const Guard guard(dump_lock_);
  return SlotOf(interface) != nullptr;
}

ResultCode Logger::Detach(const LogBackendInterface* interface) {
  const Shelter shelter;
  LooseGuard guard(dump_lock_);
  Backend* slot = SlotOf(interface);
  if (slot == nullptr) return ERR_FAILED;
  const Backend backend = std::exchange(*slot, Backend());
  guard.unlock();
  backend.Close();
  return ERR_OK;
}

void Logger::Close(bool also_unopened) {
  const Shelter shelter;
  LooseGuard guard(dump_lock_);
  closed_ = true;
  const Backends backends = std::exchange(backends_, Backends());
  guard.unlock();
  for (const Backend& backend : backends) {
    if (backend.interface == nullptr) continue;
    if (also_unopened || backend.handle != kInvalidHandle) {
      backend.Close();
    } else {
      backend.Release();
    }
  }
}

}  // namespace logging
}  // namespace obrinda
