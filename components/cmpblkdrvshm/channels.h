// The named areas, events and lock of one shared-memory link, as this process holds them.
#pragma once

#include <memory>
#include <string>

#include "components/cmpblkdrvshm/areas.h"
#include "components/sysshm/shared_memory.h"
#include "platform/named_sync.h"

namespace obrinda::shm_link {

inline constexpr uint32_t kAddressCount = 100;

enum InfoId : int32_t {
  kNoInfo = 0,
  kNameTooLong = 1,
  kNotRegistered = 2,
  kNoThread = 3,
  kNoEvent = 6,
  kNoReceiveChannel = 7,
  kNoBroadcastChannel = 8,
  kAddressSet = 9,
};

[[gnu::format(printf, 4, 5)]] void Log(uint32_t log_class, ResultCode error_id, InfoId info_id,
                                       const char* format, ...);

// The receive area and the event of one address.
struct Mailbox {
  SharedMemory memory;
  std::unique_ptr<platform::NamedEvent> event;

  ShmReceiveArea& area() const { return memory.As<ShmReceiveArea>(); }
};

// Our own address, until it is destroyed or the process dies.
class ReceiveChannel : Pinned {
 public:
  // The first free address, or only the forced one when that is not negative. Null when none.
  static std::unique_ptr<ReceiveChannel> Take(const std::string& base_name, int32_t forced);

  ReceiveChannel(Mailbox mailbox, uint8_t address);
  ~ReceiveChannel();

  uint8_t address() const { return address_; }
  platform::NamedEvent& event() const { return *mailbox_.event; }

  std::optional<Block> Receive(uint32_t index);
  // For every few seconds: frees the blocks that a sender had claimed at the last call already,
  // and has not lived to fill.
  void FreeAbandonedBlocks();

 private:
  const Mailbox mailbox_;
  const uint8_t address_;
  std::atomic<uint32_t> suspects_ = 0;
};

class SendChannel {
 public:
  // ERR_NOT_INITIALISED when nobody has the address; ERR_EXHAUSTED when all its blocks are full.
  ResultCode Send(const std::string& base_name, uint8_t address, uint8_t sender, ByteView packet);
  void CloseWhenIdle(uint8_t address);

 private:
  ResultCode Open(const std::string& base_name, uint8_t address);

  Mailbox mailbox_;
  uint32_t last_use_ = 0;
};

class BroadcastChannel {
 public:
  static std::optional<BroadcastChannel> Open(const std::string& base_name);

  ResultCode Send(uint8_t sender, ByteView packet);
  // Answers how many are new since the last call.
  size_t Receive(std::array<Block, kBlockCount>& copies);

 private:
  ShmBroadcastArea& area() const { return memory_.As<ShmBroadcastArea>(); }

  SharedMemory memory_;
  std::unique_ptr<platform::NamedLock> lock_;
  uint32_t last_seen_ = 0;
};

}  // namespace obrinda::shm_link
