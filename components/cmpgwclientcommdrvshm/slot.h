// One connection's share of the gateway's memory. The gateway, in another process, takes no lock:
// the writer of a direction sets its flag last, and the reader clears it last.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "components/sysshm/shared_memory.h"

namespace obrinda::gateway_shm {

inline constexpr char kServiceAreaName[] = "GWDrvSharedMemShm";
inline constexpr uint32_t kSlotCount = 10;
inline constexpr uint32_t kChunkSize = 10000;

enum class SlotState : uint32_t {
  kFree,
  kRequested,
  kAreasCreated,
  kConnected,
  kClosedByClient,
  kClosedByGateway,
};

struct Direction {
  std::atomic<uint32_t> waiting;  // 1 while a chunk waits for its reader.
  std::atomic<uint32_t> length;
  std::atomic<uint32_t> offset;  // How far the reader has come.
};

struct Slot {
  Direction to_gateway;
  Direction to_client;
  std::atomic<SlotState> state;

  // False, with nothing changed, when the gateway or another client was quicker.
  bool Change(SlotState from, SlotState to) { return state.compare_exchange_strong(from, to); }
};

struct GatewayServiceArea {
  std::atomic<uint32_t> magic[2];
  uint32_t reserved[2];
  std::array<Slot, kSlotCount> slots;

  bool IsAvailable() const { return magic[0] == 0xAB4621FC && magic[1] == 0xF423121C; }
};

static_assert(sizeof(GatewayServiceArea) == 296 && std::atomic<uint32_t>::is_always_lock_free);

// The two data areas of a slot that is ours.
class Link {
 public:
  // Also clears what the slot's last connection left waiting.
  static std::optional<Link> Create(Slot& slot, uint32_t number, ResultCode* result);

  bool CanSend() const { return slot_->to_gateway.waiting == 0; }
  bool CanReceive() const { return slot_->to_client.waiting == 1; }

  // Both answer ERR_PENDING when it is not our turn. A chunk that does not lie inside its area
  // gives ERR_CONNECTION_CLOSED.
  ResultCode Send(ByteView data, uint32_t* sent);
  ResultCode Receive(ByteSpan buffer, uint32_t* received);

 private:
  Slot* slot_ = nullptr;
  SharedMemory to_gateway_;
  SharedMemory to_client_;
};

}  // namespace obrinda::gateway_shm
