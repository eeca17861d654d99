// ChannelBuffer: putting a message together from blocks that come twice, early or malformed.
#include <algorithm>
#include <cstring>
#include <utility>

#include "components/cmpchannelmgr/channel_buffer.h"
#include "components/cmpchannelmgr/log.h"

namespace obrinda {

using channel::Log;
using channel::Package;

namespace {

bool IsStored(const ChannelBlockSlot& slot) {
  return (slot.flags & ChannelBlockSlot::kStored) != 0;
}

}  // namespace

std::optional<ByteView> ChannelBuffer::Receive(const Package& package,
                                               const channel::Tuning& tuning, uint32_t now) {
  if (Has(kShut)) return std::nullopt;
  last_activity_ = now;
  if (package.type != channel::PackageType::kKeepAlive) HandleAcknowledge(package, tuning, now);
  if (package.type != channel::PackageType::kData) return std::nullopt;
  return HandleBlock(package, now);
}

std::optional<ByteView> ChannelBuffer::HandleBlock(const Package& block, uint32_t now) {
  // A difference, since block numbers wrap.
  const auto lead = static_cast<int32_t>(block.block - last_received_);
  if (lead <= 0) {
    // The peer has missed the acknowledge, which is thus owed again.
    last_acknowledged_ = block.block - 1;
    Log(kLogDebug, "Received duplicate of block %u, last ack = %u, ts=%u\n", block.block,
        last_acknowledged_, now);
  } else if (Has(kChannelSendMode)) {
    Log(kLogDebug,
        "Received block %u while in sendmode. Dropping package. (Last ack = %u, ts=%u)\n",
        block.block, last_acknowledged_, now);
  } else if (lead > 1) {
    StoreOutOfOrderDataChecked(block, now);
  } else if (StoreInOrderDataChecked(block, now) && receive_position_ == receive_size_) {
    DropEarlyBlocks();
    Clear(kReceiving);
    Set(kChannelSendMode);
    return area().first(receive_size_);
  }
  return std::nullopt;
}

// The size of the message that the next block in order begins or continues.
std::optional<uint32_t> ChannelBuffer::MessageSizeFor(const Package& block) const {
  if (Has(kReceiving)) {
    if (!block.first()) return receive_size_;
    Log(kLogInfo,
        "L4Base-StoreInOrderDataChecked: Unexpected flag PTF_FIRSTPACKAGE for block nr %u\n",
        block.block);
  } else if (!block.first()) {
    Log(kLogInfo,
        "L4Base-StoreInOrderDataChecked: Expected flag PTF_FIRSTPACKAGE not set for block nr %u\n",
        block.block);
  } else if (!block.message) {
    Log(kLogInfo,
        "L4Base-StoreInOrderDataChecked: Invalid package size %zu for the first package\n",
        channel::kBlockHeaderSize + block.payload.size());
  } else if (block.message->size > max_message_size_) {
    Log(kLogInfo, "L4Base->StoreInOrderDataChecked: Message size %u exceeds communication buffer\n",
        block.message->size);
  } else {
    return block.message->size;
  }
  return std::nullopt;
}

bool ChannelBuffer::StoreInOrderDataChecked(const Package& block, uint32_t now) {
  const std::optional<uint32_t> size = MessageSizeFor(block);
  if (!size) return false;
  if (block.payload.size() > *size - receive_position_) {
    Log(kLogInfo, "L4Base-StoreInOrderDataChecked: Block %u exceeds message size %u", block.block,
        *size);
    return false;
  }
  Set(kReceiving);
  receive_size_ = *size;
  slot(block.block) = {};
  Append(block.payload, now, now);
  PullInEarlyBlocks(now);
  return true;
}

// The block is put where it belongs if those before it are full. Whatever is dropped here is never
// acknowledged, so the peer sends it again.
void ChannelBuffer::StoreOutOfOrderDataChecked(const Package& block, uint32_t now) {
  if (block.first()) {
    Log(kLogInfo,
        "L4Base-StoreOutOfOrderDataChecked: Unexpected flag PTF_FIRSTPACKAGE for block nr %u",
        block.block);
  }
  const uint32_t lead = block.block - last_received_;
  if (lead >= slot_count_) {
    Log(kLogInfo,
        "L4Base-StoreOutOfOrderDataChecked: Sender exceeded window of %u unacknowledged blocks",
        uint32_t{slot_count_});
    return;
  }

  uint64_t start = receive_position_ + uint64_t{lead - 1} * block_capacity();
  if (!Has(kReceiving)) start -= channel::kFirstBlockHeaderSize - channel::kBlockHeaderSize;
  const uint64_t end = start + block.payload.size();
  if (end > (Has(kReceiving) ? receive_size_ : max_message_size_)) return;
  // A peer whose blocks are not of our size makes the places of early blocks collide.
  const auto in_the_way = [&](const ChannelBlockSlot& other) {
    return IsStored(other) && other.start < end && start < other.start + other.length;
  };
  if (std::ranges::any_of(slots(), in_the_way)) return;

  std::ranges::copy(block.payload, area().subspan(start).begin());
  slot(block.block) = {now, static_cast<uint32_t>(start), block.block,
                       static_cast<uint16_t>(block.payload.size()), ChannelBlockSlot::kStored};
  Set(kHoldsEarlyBlocks);
}

void ChannelBuffer::PullInEarlyBlocks(uint32_t now) {
  while (receive_position_ < receive_size_ && IsStored(slot(last_received_ + 1))) {
    const ChannelBlockSlot early = std::exchange(slot(last_received_ + 1), {});
    if (early.start < receive_position_) {
      Log(kLogInfo,
          "L4Base-StoreInOrderDataChecked: Fatal error - startbyte of out of order block overlaps "
          "with data of previous received block");
      return;
    }
    // It may have been stored before the message's size was known.
    if (early.length > receive_size_ - receive_position_) return;
    Append(area().subspan(early.start, early.length), early.time, now);
  }
}

void ChannelBuffer::Append(ByteView payload, uint32_t received_at, uint32_t now) {
  // An early block may overlap the place that it moves down to.
  if (!payload.empty()) std::memmove(&area()[receive_position_], payload.data(), payload.size());
  receive_position_ += payload.size();
  if (last_received_ == last_acknowledged_ || now - received_at > now - unacknowledged_since_) {
    unacknowledged_since_ = received_at;
  }
  ++last_received_;
}

// What lies beyond the end of one message must not turn up in the next.
void ChannelBuffer::DropEarlyBlocks() {
  if (Has(kHoldsEarlyBlocks)) std::ranges::fill(slots(), ChannelBlockSlot{});
  Clear(kHoldsEarlyBlocks);
}

}  // namespace obrinda
