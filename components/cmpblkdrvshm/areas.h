// The memory through which the processes of one machine hand each other packets. Any of them may
// die, or write anything, at any moment: a block is copied out before it is looked at.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "support/bytes.h"

namespace obrinda::shm_link {

inline constexpr uint32_t kBlockCount = 5;

struct Block {
  uint16_t length;
  uint8_t sender;
  uint8_t reserved;
  std::array<uint8_t, 512> packet;

  // The packet must fit.
  void Fill(uint8_t from, ByteView bytes);
};

// One for each address. Bit i of the masks stands for block i.
struct ShmReceiveArea {
  enum State : uint32_t { kTaken = 1, kReady = 2 };

  std::atomic<uint32_t> state;
  std::atomic<uint32_t> block_count;
  std::atomic<uint32_t> claimed;  // From when a sender begins until the owner is done.
  std::atomic<uint32_t> filled;
  std::array<Block, kBlockCount> blocks;

  bool IsOpen() const { return (~state & (kTaken | kReady)) == 0; }

  // For the owner.
  void Open();
  void Close();
  std::optional<Block> Take(uint32_t index);

  // False when every block is claimed.
  bool Put(uint8_t sender, ByteView packet);
};

// Guarded by the named broadcast lock. Broadcast n lies in block n modulo 5.
struct ShmBroadcastArea {
  std::atomic<uint32_t> counter;  // The number of the last one; may be read without the lock.
  std::array<uint32_t, kBlockCount> numbers;
  std::array<uint32_t, kBlockCount> times;
  std::array<uint32_t, 4> reserved;
  std::array<Block, kBlockCount> blocks;

  // Answers when the block had been written before.
  uint32_t Put(uint8_t sender, ByteView packet, uint32_t now);
  // Copies those after `*last_seen` that are still there, the oldest first, and answers how many.
  size_t CopyNew(uint32_t* last_seen, std::array<Block, kBlockCount>& copies) const;
};

static_assert(sizeof(ShmReceiveArea) == 2596 && sizeof(ShmBroadcastArea) == 2640);

}  // namespace obrinda::shm_link
