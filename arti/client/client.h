// The process's table of channels, and the drivers that they share.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "arti/client/channel.h"

namespace obrinda::arti {

class ARTIClient : Pinned {
 public:
  ARTIChannelNumber OpenChannel(const Target& target, int32_t buffer_size, Handle logger);
  int32_t CloseChannel(ARTIChannelNumber number);
  // Leaves no thread and no memory behind.
  void CloseAll();

  // Null unless the channel is open.
  std::shared_ptr<ARTIChannel> Find(ARTIChannelNumber number) const;

 private:
  using SharedDriver = std::shared_ptr<ARTIDriver>;

  struct Entry {
    std::shared_ptr<ARTIChannel> channel;  // Null for a free entry.
    bool open = false;                     // Else its number is only reserved.
  };

  // These want the mutex held.
  int32_t TakeDriver(const Target& target, int32_t buffer_size, Handle logger, SharedDriver* taken);
  ARTIChannelNumber AddChannel(const SharedDriver& driver, Route route);
  bool IsOpen(ARTIChannelNumber number) const;
  bool InUse(const ARTIDriver& driver) const;

  // These two leave the mutex while they wait.
  void AwaitClosingDrivers(std::unique_lock<std::mutex>& guard, const Target& target);
  void RemoveChannel(std::unique_lock<std::mutex>& guard, ARTIChannelNumber number);

  // A leaf, and never held while anything is waited for.
  mutable std::mutex mutex_;
  std::vector<Entry> channels_;  // Guarded by mutex_.
  // One that no channel uses is being closed. Guarded by mutex_.
  std::vector<SharedDriver> drivers_;
};

ARTIClient& GetARTIClient();

// The frame of an exported function: `return WithChannel(number, [&](ARTIChannel& it) { ... });`
template <typename Call>
int32_t WithChannel(ARTIChannelNumber number, Call call) {
  const auto channel = GetARTIClient().Find(number);
  if (!channel) return ARTI_ERR_BAD_CHANNEL;
  return CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&]() -> int32_t { return call(*channel); });
}

}  // namespace obrinda::arti
