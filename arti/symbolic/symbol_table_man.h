// The symbolic layer's table of channels, its process-wide settings, and the loading of symbols.
#pragma once

#include <atomic>
#include <cstdarg>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "arti/symbolic/channel_entry.h"

namespace obrinda::symbolic {

using EntryPtr = std::shared_ptr<SymbolChannelEntry>;

// Any thread, at any time. Functions with an int32_t result answer 0 or a SymARTIErrorCode.
class SymbolTableMan : Pinned {
 public:
  static constexpr size_t kMaxEntries = 200;

  // Gives up every entry, the directory and the layer's own logger.
  void CloseAll();

  // In place of one that the channel may have. Null when there is no room or no such channel.
  EntryPtr MakeEntry(int32_t channel);
  // Both answer null when there is none.
  EntryPtr FindEntry(int32_t channel) const;
  EntryPtr RemoveEntry(int32_t channel);

  // The invalid handle keeps the present logger, or without one creates the layer's own.
  void SetLogger(Handle logger);
  Handle logger() const { return logger_; }
  [[gnu::format(printf, 3, 4)]] void Log(LogClass log_class, const char* format, ...) const;
  [[gnu::format(printf, 3, 0)]] void LogArgs(LogClass log_class, const char* format,
                                             va_list args) const;

  // Answers the copy; null for null.
  const char* SetDirectory(const char* directory);

  // The callers of the next two hold the entry's lock, and the loads leave no symbols on failure.

  // From the local copy or the controller. A null `plc_file` is the controller's usual one.
  int32_t FillSymbolList(SymbolChannelEntry& entry, ByteOrder order, uint32_t timeout,
                         const char* plc_file);
  // Empty when the file can't be read.
  std::optional<int32_t> LoadLocalFile(SymbolChannelEntry& entry, ByteOrder order,
                                       const std::string& name) const;

  std::atomic<int32_t> special_mode = 0;
  std::atomic<int32_t> last_error = 0;  // Of the calls that have no channel.

 private:
  std::optional<std::string> directory() const;
  // Gives the entry the image's symbols, sorted.
  int32_t ParseBinarySymFile(ByteView image, SymbolChannelEntry& entry) const;
  // Answers whether the copy was that of the controller's project; one of another is deleted.
  bool LoadLocalCopy(SymbolChannelEntry& entry, const std::string& path, uint32_t project_id);
  void StoreLocalCopy(const std::string& path, ByteView image);

  std::atomic<Handle> logger_ = kInvalidHandle;
  platform::Lock copies_lock_;  // Lets one thread at a time change a local copy.

  mutable platform::Lock lock_;  // Guards the rest. Never held while a controller is waited for.
  std::map<int32_t, EntryPtr> entries_;
  Handle own_logger_ = kInvalidHandle;
  std::optional<std::string> directory_;
};

SymbolTableMan& GetSymbolTableMan();

// What an exported function answers, unless its declaration says more. Failed leaves the reason in
// the channel's last error.
inline constexpr int32_t kSymDone = 1;
inline constexpr int32_t kSymFailed = 0;

// Turns ARTI_OK or an error into kSymDone or kSymFailed and the channel's last error.
int32_t Report(int32_t channel, int32_t result);

// The same for what the body answers.
template <typename Body>
int32_t Reporting(int32_t channel, Body&& body) {
  return Report(channel, CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&]() -> int32_t {
                  return std::forward<Body>(body)();
                }));
}

// The same for a body that needs the channel's entry, locked.
template <typename Body>
int32_t WithEntry(int32_t channel, Body&& body) {
  return Reporting(channel, [&]() -> int32_t {
    const EntryPtr entry = GetSymbolTableMan().FindEntry(channel);
    if (entry == nullptr) return SYMARTI_NO_SYMBOLS;
    const Guard guard(entry->lock);
    return std::forward<Body>(body)(*entry);
  });
}

}  // namespace obrinda::symbolic
