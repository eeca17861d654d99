// What the symbolic layer keeps for one channel, and its exchanges with the controller. Functions
// with an int32_t result answer 0 or a SymARTIErrorCode.
#pragma once

#include <atomic>
#include <memory>

#include "arti/symbolic/sdb_file.h"
#include "components/cmplog/log_types.h"
#include "platform/sync.h"
#include "support/byte_order.h"

namespace obrinda::symbolic {

class VarList;

// Shared with the channel's lists, which may outlive the channel.
struct SymbolChannelEntry : Pinned {
  SymbolChannelEntry(int32_t number, uint32_t comm_buffer_size)
      : channel(number), buffer_size(comm_buffer_size) {}

  const int32_t channel;
  std::atomic<bool> open = true;  // Once it is not, the number may be another channel's.
  std::atomic<bool> logging = false;
  std::atomic<bool> checks_identity = true;
  std::atomic<bool> adopts_project = false;
  std::atomic<ByteOrder> order = ByteOrder::kLittle;
  // The list that is being read or written. A reply does not say whose it is, so there is only one.
  std::atomic<VarList*> running = nullptr;

  // Guards the rest, and is held while the controller is waited for. After a list's lock, and
  // before the manager's.
  platform::Lock lock;
  uint32_t buffer_size;
  uint32_t project_id = 0;
  uint32_t browse_position = 0;
  std::shared_ptr<SymbolFile> file = std::make_shared<SymbolFile>();  // Sorted; never null.
  VarList* last_write = nullptr;
  bool reply_abandoned = false;  // One may still come that nobody waits for.
};

// The request flags for a controller of that byte order.
uint32_t RequestFlags(ByteOrder order, uint32_t flags = ARTI_SYNCHRONOUS);

// The callers of the next four hold the entry's lock.

// Makes sure that the next reply will answer the next request. `own` may be the running list.
int32_t PrepareExchange(SymbolChannelEntry& entry, const VarList* own = nullptr);
// Answers the length of the reply, or the error. Either way the reply is gone afterwards.
int32_t TakeReply(SymbolChannelEntry& entry, ByteSpan buffer);
// 0 when the controller runs the project of the loaded symbols.
int32_t CheckIdentity(SymbolChannelEntry& entry, uint32_t timeout, const VarList* own = nullptr);
// Refused while a list is running.
int32_t ClearSymbols(SymbolChannelEntry& entry);

// Writes the line when there is an entry, and logging was asked for it.
[[gnu::format(printf, 3, 4)]] void LogChannel(const SymbolChannelEntry* entry, LogClass log_class,
                                              const char* format, ...);

}  // namespace obrinda::symbolic
