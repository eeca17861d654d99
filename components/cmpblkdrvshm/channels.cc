/*
 * Opens, uses and gives up the shared memory between processes. A process claims the first address
 * it can get, or a forced one, and receives there. To send, it opens the area of the target
 * address when first needed, puts a packet in and sets the owner's event. Broadcasts go through
 * one common area under a named lock, and each receiver keeps its own place in them.
 */
#include "components/cmpblkdrvshm/channels.h"

#include "components/cmplog/cmplog.h"
#include "components/systime/systime.h"
#include "support/text.h"

namespace obrinda::shm_link {
namespace {

constexpr uint32_t kIdleChannelMs = 10000;
constexpr uint32_t kSendLockMs = 100;
constexpr uint32_t kPollLockMs = 5;
constexpr uint32_t kBroadcastLifeMs = 50;

std::string NameOf(const char* prefix, const std::string& base_name,
                   const std::string& address = "") {
  // Base name X gives EVTX_3_0 for the event of address 3 and BCSHMX__0, with the address left
  // empty, for the broadcast memory.
  return prefix + base_name + "_" + address + "_0";
}

std::string AreaName(const std::string& base_name, uint32_t address) {
  return NameOf("SHM", base_name, std::to_string(address));
}

std::unique_ptr<platform::NamedEvent> OpenEvent(const std::string& base_name, uint32_t address) {
  return platform::NamedEvent::Open(NameOf("EVT", base_name, std::to_string(address)));
}

}  // namespace

void Log(uint32_t log_class, ResultCode error_id, InfoId info_id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCmpBlkDrvShm, log_class, error_id, info_id, format, args);
  va_end(args);
}

std::unique_ptr<ReceiveChannel> ReceiveChannel::Take(const std::string& base_name, int32_t forced) {
  for (uint8_t address = 0; address < kAddressCount; ++address) {
    // A negative value forces nothing; any other leaves at most one address to try.
    if (forced >= 0 && address != forced) continue;
    auto memory =
        SharedMemory::Create(AreaName(base_name, address), sizeof(ShmReceiveArea), nullptr);
    // Unlike the state bit, the claim goes with a process that dies.
    if (!memory || !memory.mapping().TryClaim()) continue;
    auto event = OpenEvent(base_name, address);
    if (event)
      return std::make_unique<ReceiveChannel>(Mailbox{std::move(memory), std::move(event)},
                                              address);
    Log(kLogError, ERR_FAILED, kNoEvent, "Creating the event for receiving data failed");
    return nullptr;
  }
  Log(kLogError, ERR_FAILED, kNoReceiveChannel, "Allocating the receive channel failed");
  if (forced >= 0) Log(kLogInfo, ERR_OK, kNoInfo, "Local address was forced to %d", forced);
  return nullptr;
}

ReceiveChannel::ReceiveChannel(Mailbox mailbox, uint8_t address)
    : mailbox_(std::move(mailbox)), address_(address) {
  mailbox_.area().Open();
}

ReceiveChannel::~ReceiveChannel() {
  // Closed while the claim is still ours: after the release another process could open the area,
  // and this would shut it again.
  mailbox_.area().Close();
  mailbox_.memory.mapping().ReleaseClaim();
}

std::optional<Block> ReceiveChannel::Receive(uint32_t index) {
  // Before the block is free to be claimed again.
  if ((mailbox_.area().filled & 1u << index) != 0) suspects_ &= ~(1u << index);
  return mailbox_.area().Take(index);
}

void ReceiveChannel::FreeAbandonedBlocks() {
  ShmReceiveArea& area = mailbox_.area();
  const uint32_t unfilled = area.claimed & ~area.filled;
  // Abandoned is what was unfilled at two calls in a row. With block 2 claimed and never filled,
  // the first call only notes 4 in suspects_; the second finds it there and frees the block. So
  // the calls must lie further apart than a sender needs to fill one.
  const uint32_t abandoned = suspects_.exchange(unfilled) & unfilled;
  // Done before the claim is freed, so that the next sender to claim the block starts unsuspected.
  suspects_ &= ~abandoned;
  area.claimed &= ~abandoned;
}

ResultCode SendChannel::Open(const std::string& base_name, uint8_t address) {
  Mailbox mailbox{
      SharedMemory::Open(AreaName(base_name, address), sizeof(ShmReceiveArea), nullptr)};
  if (!mailbox.memory) return ERR_NO_MEMORY;
  if (!mailbox.area().IsOpen()) return ERR_NOT_INITIALISED;
  mailbox.event = OpenEvent(base_name, address);
  if (!mailbox.event) return ERR_NO_OBJECT;
  // Kept only when complete, so Send can rely on the event whenever there is memory.
  mailbox_ = std::move(mailbox);
  last_use_ = SysTimeGetMs();
  Log(kLogDebug, ERR_OK, kNoInfo, "Shared memory channel for sending to address %d created",
      address);
  return ERR_OK;
}

ResultCode SendChannel::Send(const std::string& base_name, uint8_t address, uint8_t sender,
                             ByteView packet) {
  if (!mailbox_.memory) {
    if (const ResultCode result = Open(base_name, address); result != ERR_OK) return result;
  }
  // The channel is kept between sends, and the owner may have closed its area since the last one.
  if (!mailbox_.area().IsOpen()) return ERR_NOT_INITIALISED;
  const bool put = mailbox_.area().Put(sender, packet);
  // Also when it is full: a sender may have died before it could wake the owner.
  mailbox_.event->Set();
  if (!put) {
    Log(kLogDebug, ERR_EXHAUSTED, kNoInfo,
        "All shared memory blocks are full, let the router try again later");
    return ERR_EXHAUSTED;
  }
  last_use_ = SysTimeGetMs();
  return ERR_OK;
}

void SendChannel::CloseWhenIdle(uint8_t address) {
  // The next Send opens the channel again. Sends that fail don't renew last_use_.
  if (!mailbox_.memory || MsSince(last_use_) <= kIdleChannelMs) return;
  mailbox_ = {};
  Log(kLogDebug, ERR_OK, kNoInfo,
      "Shared memory channel for address %d has not been used for %d ms; will be released", address,
      kIdleChannelMs);
}

std::optional<BroadcastChannel> BroadcastChannel::Open(const std::string& base_name) {
  BroadcastChannel channel;
  channel.memory_ =
      SharedMemory::Create(NameOf("BCSHM", base_name), sizeof(ShmBroadcastArea), nullptr);
  channel.lock_ = platform::NamedLock::Open(NameOf("BCSEM", base_name));
  if (!channel.memory_ || !channel.lock_) return std::nullopt;
  // Broadcasts from before this moment are not delivered.
  channel.last_seen_ = channel.area().counter;
  return channel;
}

ResultCode BroadcastChannel::Send(uint8_t sender, ByteView packet) {
  if (!lock_->Enter(kSendLockMs)) return ERR_EXHAUSTED;
  const uint32_t now = SysTimeGetMs();
  const uint32_t before = area().Put(sender, packet, now);
  lock_->Leave();
  // Only a warning: a receiver that has not polled in this time misses the old broadcast, but the
  // new one is out.
  if (now - before < kBroadcastLifeMs) {
    Log(kLogWarning, ERR_OK, kNoInfo,
        "Overwriting broadcast block after less than %d ms, oldTime: %u, newTime: %u",
        kBroadcastLifeMs, before, now);
  }
  return ERR_OK;
}

size_t BroadcastChannel::Receive(std::array<Block, kBlockCount>& copies) {
  // Comparing the counter first spares idle polls the lock. When the lock isn't free within 5 ms,
  // last_seen_ stays as it was, and the next poll still finds the broadcasts that have not been
  // overwritten.
  if (area().counter == last_seen_ || !lock_->Enter(kPollLockMs)) return 0;
  const size_t count = area().CopyNew(&last_seen_, copies);
  lock_->Leave();
  return count;
}

}  // namespace obrinda::shm_link
