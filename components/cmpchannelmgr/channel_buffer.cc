// ChannelBuffer: its memory, and what it tells of itself.
#include "components/cmpchannelmgr/channel_buffer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace obrinda {

using channel::kBufferHeaderSize;

// slots() and area() count from the start of the object by these fixed sizes, so a larger object
// would overlap its own slots.
static_assert(sizeof(ChannelBuffer) <= kBufferHeaderSize);
static_assert(alignof(ChannelBuffer) <= channel::kBufferAlignment);
static_assert(sizeof(ChannelBlockSlot) == 16);

namespace channel {
namespace {

// Both are powers of two and the searches below double, because slot() finds a block by masking
// with the count minus one.
constexpr uint32_t kMinSlots = 2;
constexpr uint32_t kMaxSlots = 0x8000;

// A whole message has a slot for each of its blocks, so no window can outgrow the table.
uint32_t CapacityOf(uint32_t slot_count, uint16_t block_size) {
  // A block of 20 bytes or less has no room for payload, and the test keeps the subtraction from
  // wrapping.
  return block_size > kFirstBlockHeaderSize ? slot_count * (block_size - kFirstBlockHeaderSize) : 0;
}

uint32_t AreaOffset(uint32_t slot_count) {
  return kBufferHeaderSize + slot_count * sizeof(ChannelBlockSlot);
}

Progress TransferOf(uint32_t position, uint32_t size) {
  constexpr uint32_t kLargestUnshifted = 0x3FFFFFFF;
  // `done` is signed, so from 0x40000000 bytes on both figures are given in units of eight.
  const uint8_t shift = size > kLargestUnshifted ? 3 : 0;
  return {kChannelTransferring, shift, static_cast<int32_t>(position >> shift), size >> shift};
}

}  // namespace

Layout LayoutForMessage(uint32_t message_size, uint16_t block_size) {
  // Blocks of 256 carry 236 bytes a slot, so for 5000 bytes 16 slots hold too little (3776) and 32
  // are taken (7552).
  uint32_t slots = kMinSlots;
  while (slots < kMaxSlots && CapacityOf(slots, block_size) < message_size) slots *= 2;
  return {static_cast<uint16_t>(slots), message_size};
}

uint32_t BufferSizeOf(Layout layout) {
  const uint32_t offset = AreaOffset(layout.slot_count);
  // Compares before it adds, as the sum could wrap to a small size that looks valid.
  const bool fits = layout.area_size <= std::numeric_limits<uint32_t>::max() - offset;
  return fits ? offset + layout.area_size : 0;
}

Layout LayoutForBuffer(uint32_t buffer_size, uint16_t block_size) {
  Layout best;
  // More slots raise the capacity but eat into the area, so it stops at the first count that
  // brings no gain. For 1000 bytes and blocks of 256, 2 slots give 472, 4 give 812 and 8 only 748,
  // so 4 win.
  for (uint32_t slots = kMinSlots; slots <= kMaxSlots; slots *= 2) {
    const uint32_t rest = buffer_size - std::min(buffer_size, AreaOffset(slots));
    const uint32_t area_size = std::min(CapacityOf(slots, block_size), rest);
    if (area_size <= best.area_size) break;
    best = {static_cast<uint16_t>(slots), area_size};
  }
  return best;
}

}  // namespace channel

ChannelBuffer* ChannelBuffer::Create(void* memory, const channel::Setup& setup, uint32_t now) {
  auto* buffer = new (memory) ChannelBuffer(setup, now);
  // The constructor has to run first, since slots() and area() take their extent from the header.
  std::ranges::uninitialized_value_construct(buffer->slots());
  std::ranges::fill(buffer->area(), 0);
  return buffer;
}

ChannelBuffer::ChannelBuffer(const channel::Setup& setup, uint32_t now)
    : peer_level_(static_cast<int8_t>(setup.peer.level)),
      peer_word_count_(setup.peer.word_count),
      relative_peer_(setup.peer.type == PEER_ADDRESS_RELATIVE ||
                     (setup.flags & kChannelRelativePeer) != 0),
      id_(setup.id),
      flags_(setup.flags),
      router_(setup.router),
      max_message_size_(setup.layout.area_size),
      slot_count_(setup.layout.slot_count),
      block_size_(setup.block_size),
      window_(setup.window),
      retransmission_ms_(setup.retransmission_ms),
      last_send_time_(now),
      unacknowledged_since_(now),
      last_activity_(now) {
  std::copy_n(setup.peer.words, peer_word_count_, peer_words_.begin());
}

PeerAddress ChannelBuffer::peer() const {
  return {relative_peer_ != 0 ? PEER_ADDRESS_RELATIVE : PEER_ADDRESS_ABSOLUTE, peer_level_,
          peer_word_count_, peer_words_.data()};
}

channel::Progress ChannelBuffer::progress() const {
  if (sending()) return channel::TransferOf(send_position_, send_size_);
  if (Has(kReceiving)) return channel::TransferOf(receive_position_, receive_size_);
  // The roles mirror each other: a client with the turn is idle, while a server with the turn
  // still owes its reply and is waiting.
  return {.state = Has(kChannelSendMode) != server_side() ? kChannelIdle : kChannelWaiting};
}

void ChannelBuffer::Shut() {
  ForgetMessage();
  Set(kShut);
}

std::span<ChannelBlockSlot> ChannelBuffer::slots() {
  uint8_t* table = reinterpret_cast<uint8_t*>(this) + kBufferHeaderSize;
  return {reinterpret_cast<ChannelBlockSlot*>(table), slot_count_};
}

ByteSpan ChannelBuffer::area() {
  return {reinterpret_cast<uint8_t*>(this) + channel::AreaOffset(slot_count_), max_message_size_};
}

}  // namespace obrinda
