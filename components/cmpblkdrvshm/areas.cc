/*
 * Passes packets through shared memory with masks and counters. A sender claims a block, fills it
 * and then marks it filled; the owner copies it out and frees it. Broadcasts go round a ring of
 * blocks, and each reader remembers the last number it saw.
 */
#include "components/cmpblkdrvshm/areas.h"

#include <algorithm>
#include <utility>

namespace obrinda::shm_link {

void Block::Fill(uint8_t from, ByteView bytes) {
  length = static_cast<uint16_t>(bytes.size());
  sender = from;
  reserved = 0;
  std::ranges::copy(bytes, packet.begin());
}

void ShmReceiveArea::Open() {
  // An owner that died has left it ready.
  state &= ~kReady;
  state |= kTaken;
  block_count = kBlockCount;
  // filled is cleared before claimed, here and in Take: the other way round, a sender could fill a
  // freed block and then lose its mark.
  filled = 0;
  claimed = 0;
  state |= kReady;
}

void ShmReceiveArea::Close() { state &= ~(kTaken | kReady); }

std::optional<Block> ShmReceiveArea::Take(uint32_t index) {
  const uint32_t bit = 1u << index;
  if ((filled & bit) == 0) return std::nullopt;
  const Block copy = blocks[index];
  filled &= ~bit;
  claimed &= ~bit;
  return copy;
}

bool ShmReceiveArea::Put(uint8_t sender, ByteView packet) {
  const uint32_t count = std::min(block_count.load(), kBlockCount);
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t bit = 1u << index;
    if ((claimed.fetch_or(bit) & bit) != 0) continue;
    blocks[index].Fill(sender, packet);
    filled |= bit;
    return true;
  }
  return false;
}

uint32_t ShmBroadcastArea::Put(uint8_t sender, ByteView packet, uint32_t now) {
  const uint32_t number = ++counter;
  const uint32_t index = number % kBlockCount;
  blocks[index].Fill(sender, packet);
  // Set after the content, so a sender that dies in between leaves a number that doesn't match,
  // and CopyNew skips the block.
  numbers[index] = number;
  return std::exchange(times[index], now);
}

size_t ShmBroadcastArea::CopyNew(uint32_t* last_seen,
                                 std::array<Block, kBlockCount>& copies) const {
  const uint32_t last = counter;
  size_t count = 0;
  // With 4 seen and 12 the last, 8 are new but only 5 can still be there: 8 to 12.
  for (uint32_t left = std::min(last - std::exchange(*last_seen, last), kBlockCount); left > 0;
       --left) {
    const uint32_t number = last - left + 1;
    if (numbers[number % kBlockCount] == number) copies[count++] = blocks[number % kBlockCount];
  }
  return count;
}

}  // namespace obrinda::shm_link
