/*
 * Keeps the channels' entries in a map and holds the settings shared by the whole layer, the
 * logger and the directory of local copies. Entries are shared pointers, so a thread that found
 * one can go on using it after its removal, which only takes it out of the map and clears its open
 * flag. Logging reads the atomic logger without the lock.
 */
#include "arti/symbolic/symbol_table_man.h"

#include <utility>

#include "arti/singleton_holder.h"
#include "components/cmplog/cmplog.h"

namespace obrinda::symbolic {
namespace {

constexpr LogOptions kOwnLogger{
    .name = "SymARTI",
    .enable = 1,
    .type = kLogPlainText | kLogStampRtcHighRes | kLogDumpAlways | kLogTypeNormal,
    .filter = 0xFFFFFFFF,
    .max_entries = 100,
    .max_file_size = 1000000,
    .max_files = 5};

// A logger goes with its runtime or its owner, while the manager stays.
bool Exists(Handle logger) {
  LogOptions* options = nullptr;
  return LogGetOptions(logger, &options) == ERR_OK;
}

}  // namespace

SymbolTableMan& GetSymbolTableMan() {
  static arti::SingletonHolder<SymbolTableMan> holder;
  return holder.object;
}

void SymbolTableMan::CloseAll() {
  // RemoveEntry takes this lock again, so it has to be recursive.
  const Guard guard(lock_);
  while (!entries_.empty()) RemoveEntry(entries_.begin()->first);
  directory_.reset();
  logger_ = kInvalidHandle;
  LogDelete(std::exchange(own_logger_, kInvalidHandle));
}

EntryPtr SymbolTableMan::MakeEntry(int32_t channel) {
  RemoveEntry(channel);
  const int32_t buffer_size = ARTIGetCommBufferSize(channel);
  if (buffer_size < 0) return nullptr;
  return CatchingExhaustion(nullptr, [&]() -> EntryPtr {
    const Guard guard(lock_);
    // Replacing works in a full table too: the removal above leaves 199 of 200 entries.
    if (entries_.size() >= kMaxEntries) return nullptr;
    // The right side is evaluated first, so exhaustion in make_shared leaves no null entry in the
    // map.
    return entries_[channel] = std::make_shared<SymbolChannelEntry>(channel, buffer_size);
  });
}

EntryPtr SymbolTableMan::FindEntry(int32_t channel) const {
  const Guard guard(lock_);
  const auto found = entries_.find(channel);
  return found != entries_.end() ? found->second : nullptr;
}

EntryPtr SymbolTableMan::RemoveEntry(int32_t channel) {
  const Guard guard(lock_);
  const auto node = entries_.extract(channel);
  if (node.empty()) return nullptr;
  node.mapped()->open = false;
  return node.mapped();
}

void SymbolTableMan::SetLogger(Handle logger) {
  const Guard guard(lock_);
  if (logger != kInvalidHandle) {
    logger_ = logger;
  } else if (!Exists(logger_)) {
    if (!Exists(own_logger_)) own_logger_ = LogCreate(&kOwnLogger, nullptr);
    logger_ = own_logger_;
  }
}

void SymbolTableMan::Log(LogClass log_class, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogArgs(log_class, format, args);
  va_end(args);
}

void SymbolTableMan::LogArgs(LogClass log_class, const char* format, va_list args) const {
  // Read once, so that the test and the call use the same handle even if SetLogger changes it
  // meanwhile.
  const Handle logger = logger_;
  if (logger == kInvalidHandle) return;
  const ResultCode error_id = log_class == kLogError ? ERR_FAILED : ERR_OK;
  LogAddArg(logger, ComponentId::kCmpVelmor, log_class, error_id, 0, format, args);
}

const char* SymbolTableMan::SetDirectory(const char* directory) {
  const Guard guard(lock_);
  if (directory == nullptr) {
    directory_.reset();
    return nullptr;
  }
  // The pointer answered below leads into this string and holds until the next SetDirectory or
  // CloseAll.
  directory_ = directory;
  return directory_->c_str();
}

std::optional<std::string> SymbolTableMan::directory() const {
  const Guard guard(lock_);
  return directory_;
}

int32_t Report(int32_t channel, int32_t result) {
  if (result >= 0) return kSymDone;
  SymARTISetLastError(channel, result);
  return kSymFailed;
}

}  // namespace obrinda::symbolic
