// One channel: its block protocol, and the memory in which that runs. It knows no lock, clock or
// router; packages and the time are handed in, and the packages to send are taken out.
#pragma once

#include <array>
#include <bit>
#include <optional>
#include <span>

#include "components/cm/types.h"
#include "components/cmpchannelmgr/adaptation.h"
#include "components/cmpchannelmgr/packages.h"
#include "components/cmpchannelmgr/results.h"
#include "components/cmpcommunicationlib/cmpcommunicationlib.h"
#include "support/scope.h"

namespace obrinda {

enum ChannelFlag : uint8_t {
  kChannelServerSide = 0x01,
  kChannelSendMode = 0x02,  // It is this side's turn to send.
  kChannelRelativePeer = 0x04,
};

enum ChannelState : uint16_t {
  kChannelIdle = 1,
  kChannelTransferring = 16,
  kChannelWaiting = 4096,
};

namespace channel {

inline constexpr uint32_t kBufferHeaderSize = 124;
inline constexpr uint32_t kBufferAlignment = 4;

inline bool IsStorable(PeerAddress peer) {
  return peer.word_count <= kMaxAddressWords && (peer.word_count == 0 || peer.words != nullptr);
}

// How a buffer is divided between the slots and the message area.
struct Layout {
  uint16_t slot_count = 1;
  uint32_t area_size = 0;
};

// The least for messages of that size, and the size of its buffer; 0 when there can be none.
Layout LayoutForMessage(uint32_t message_size, uint16_t block_size);
uint32_t BufferSizeOf(Layout layout);
// The one that takes the largest messages.
Layout LayoutForBuffer(uint32_t buffer_size, uint16_t block_size);

struct Setup {
  Handle router = nullptr;
  PeerAddress peer{};  // IsStorable.
  uint16_t id = 0;
  uint8_t flags = 0;
  uint16_t block_size = 0;
  Layout layout;
  uint16_t window = 2;
  uint32_t retransmission_ms = 2000;
};

// What holds for all channels alike.
struct Tuning {
  bool adapt_window = true;
  bool adapt_timeout = true;
  uint32_t print_interval = 0;  // Of the round-trip lines, in blocks; 0 for none.
};

// A package that was taken out to be sent, and what it takes to undo that.
struct Dispatch {
  ByteView bytes;
  std::optional<uint32_t> new_block;
  uint32_t previous_send_time = 0;
};

struct Progress {
  uint16_t state = kChannelIdle;
  uint8_t shift = 0;
  int32_t done = 0;
  uint32_t total = 0xFFFFFFFF;
};

// Keeps a pointer in memory that is aligned for 32 bits only.
template <typename Pointer>
class LoosePointer {
 public:
  explicit LoosePointer(Pointer pointer = nullptr) : words_(std::bit_cast<Words>(pointer)) {}
  Pointer get() const { return std::bit_cast<Pointer>(words_); }

 private:
  using Words = std::array<uint32_t, sizeof(void*) / sizeof(uint32_t)>;
  Words words_;
};

}  // namespace channel

// Block n has slot n modulo their count. Since the sides take turns, both directions share them.
struct ChannelBlockSlot {
  enum Flag : uint16_t { kSent = 1, kStored = 2, kRetransmitted = 4 };

  uint32_t time = 0;
  uint32_t start = 0;  // In the message.
  uint32_t block = 0;
  uint16_t length = 0;
  uint16_t flags = 0;
};

// The header of a buffer; the slots and the message area lie behind it.
class ChannelBuffer : Pinned {
 public:
  // The memory has BufferSizeOf(setup.layout) bytes at least, and needs no clean-up.
  static ChannelBuffer* Create(void* memory, const channel::Setup& setup, uint32_t now);

  // These three never change.
  Handle router() const { return router_.get(); }
  uint16_t id() const { return id_; }
  PeerAddress peer() const;

  bool server_side() const { return Has(kChannelServerSide); }
  uint32_t last_activity() const { return last_activity_; }
  channel::Progress progress() const;

  // The message is read until its last block is acknowledged, or until Shut.
  ResultCode StartMessage(ByteView message);
  // Lets go of the message; nothing is sent or taken any more.
  void Shut();

  // The package that is due, built in `room`. There is no other until EndDispatch has been told
  // what became of it, which keeps the blocks in their order.
  std::optional<channel::Dispatch> BeginDispatch(ByteSpan room, const channel::Tuning& tuning,
                                                 uint32_t now);
  void EndDispatch(const channel::Dispatch& dispatch, ResultCode sent);

  // Answers the message that this package completes. It stays as it is until the next is started.
  std::optional<ByteView> Receive(const channel::Package& package, const channel::Tuning& tuning,
                                  uint32_t now);

 private:
  // These go on from ChannelFlag.
  enum Flag : uint16_t {
    kDispatching = 0x100,
    kReceiving = 0x200,  // The first block of a message is in, and the last is not.
    kHoldsEarlyBlocks = 0x400,
    kShut = 0x800,
  };

  ChannelBuffer(const channel::Setup& setup, uint32_t now);

  bool Has(uint16_t flag) const { return (flags_ & flag) != 0; }
  void Set(uint16_t flag) { flags_ |= flag; }
  void Clear(uint16_t flag) { flags_ &= ~flag; }
  bool sending() const { return send_message_.get() != nullptr; }
  uint32_t outstanding() const { return next_block_ - first_unacknowledged_; }
  uint32_t block_capacity() const { return block_size_ - channel::kBlockHeaderSize; }
  std::span<ChannelBlockSlot> slots();
  ChannelBlockSlot& slot(uint32_t block) { return slots()[block & (slot_count_ - 1U)]; }
  ByteSpan area();

  channel::L4PackageHeader NewHeader(channel::PackageType type) const;
  bool PrepareDueBlock(ByteWriter& out, const channel::Tuning& tuning, uint32_t now);
  bool PrepareBlock(ByteWriter& out, uint32_t block, uint32_t start, uint32_t now);
  bool PrepareSignal(ByteWriter& out, uint32_t now);
  void HandleAcknowledge(const channel::Package& package, const channel::Tuning& tuning,
                         uint32_t now);
  void MeasureRoundTrip(uint32_t block, const channel::Tuning& tuning, uint32_t now);
  void ForgetMessage();

  std::optional<ByteView> HandleBlock(const channel::Package& block, uint32_t now);
  std::optional<uint32_t> MessageSizeFor(const channel::Package& block) const;
  bool StoreInOrderDataChecked(const channel::Package& block, uint32_t now);
  void StoreOutOfOrderDataChecked(const channel::Package& block, uint32_t now);
  void PullInEarlyBlocks(uint32_t now);
  void Append(ByteView payload, uint32_t received_at, uint32_t now);
  void DropEarlyBlocks();

  const int8_t peer_level_;
  const uint8_t peer_word_count_ : 7;
  const uint8_t relative_peer_ : 1;
  std::array<uint16_t, kMaxAddressWords> peer_words_{};
  const uint16_t id_;
  uint16_t flags_;
  const channel::LoosePointer<Handle> router_;
  const uint32_t max_message_size_;
  const uint16_t slot_count_;
  const uint16_t block_size_;

  channel::Window window_;
  uint32_t retransmission_ms_;
  channel::LoosePointer<const uint8_t*> send_message_;
  uint32_t send_size_ = 0;
  uint32_t send_position_ = 0;
  uint32_t first_unacknowledged_ = 1;
  uint32_t next_block_ = 1;
  uint32_t last_send_time_;

  uint32_t receive_size_ = 0;
  uint32_t receive_position_ = 0;
  uint32_t last_received_ = 0;
  uint32_t last_acknowledged_ = 0;
  uint32_t unacknowledged_since_;
  uint32_t last_activity_;
};

}  // namespace obrinda
