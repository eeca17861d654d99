// ChannelBuffer: cutting a message into blocks, and sending them until they are acknowledged.
#include <algorithm>
#include <utility>

#include "components/cmpchannelmgr/channel_buffer.h"
#include "components/cmpchannelmgr/log.h"

namespace obrinda {

using channel::Log;
using channel::Package;
using channel::PackageType;
using channel::Tuning;

namespace {

constexpr uint32_t kBlocksPerAcknowledge = 2;
constexpr uint32_t kAcknowledgeDelayMs = 200;
constexpr uint32_t kKeepAliveMs = 1000;

}  // namespace

ResultCode ChannelBuffer::StartMessage(ByteView message) {
  if (!Has(kChannelSendMode) || sending() || Has(kShut)) {
    return server_side() ? ERR_SERVER_NOT_SENDING : ERR_CLIENT_NOT_SENDING;
  }
  if (message.size() > max_message_size_) {
    return server_side() ? ERR_SERVER_MESSAGE_SIZE : ERR_CLIENT_MESSAGE_SIZE;
  }
  // It would have no block to be acknowledged, and so would never end.
  if (message.empty()) return ERR_PARAMETER;
  send_message_ = channel::LoosePointer(message.data());
  send_size_ = static_cast<uint32_t>(message.size());
  send_position_ = 0;
  return ERR_OK;
}

void ChannelBuffer::ForgetMessage() {
  send_message_ = channel::LoosePointer<const uint8_t*>();
  send_size_ = send_position_ = 0;
}

std::optional<channel::Dispatch> ChannelBuffer::BeginDispatch(ByteSpan room, const Tuning& tuning,
                                                              uint32_t now) {
  if (Has(kDispatching | kShut)) return std::nullopt;
  const uint32_t next = next_block_;
  ByteWriter out(room);
  if (!PrepareDueBlock(out, tuning, now) && !PrepareSignal(out, now)) return std::nullopt;

  Set(kDispatching);
  channel::Dispatch dispatch{.bytes = out.written(),
                             .previous_send_time = std::exchange(last_send_time_, now)};
  if (next_block_ != next) dispatch.new_block = next;
  return dispatch;
}

void ChannelBuffer::EndDispatch(const channel::Dispatch& dispatch, ResultCode sent) {
  Clear(kDispatching);
  if (sent == ERR_OK) return;
  last_send_time_ = dispatch.previous_send_time;
  // A peer may have acknowledged the block meanwhile, although it never left.
  if (sent == ERR_EXHAUSTED && dispatch.new_block && sending() && outstanding() != 0) {
    next_block_ = *dispatch.new_block;
    send_position_ = std::exchange(slot(next_block_), {}).start;
  }
}

channel::L4PackageHeader ChannelBuffer::NewHeader(PackageType type) const {
  return {.type = type,
          .flags = static_cast<uint8_t>(server_side() ? 0 : channel::PTF_CLIENT),
          .channel_id = id_,
          .acknowledged = last_received_};
}

bool ChannelBuffer::PrepareDueBlock(ByteWriter& out, const Tuning& tuning, uint32_t now) {
  if (!sending()) return false;
  ChannelBlockSlot& oldest = slot(first_unacknowledged_);
  const bool overdue = outstanding() != 0 && now - oldest.time > retransmission_ms_;
  if (overdue) {
    if (!PrepareBlock(out, first_unacknowledged_, oldest.start, now)) return false;
    oldest.flags |= ChannelBlockSlot::kRetransmitted;
  } else {
    if (outstanding() >= window_.size() || send_position_ >= send_size_) return false;
    if (!PrepareBlock(out, next_block_, send_position_, now)) return false;
    send_position_ += slot(next_block_++).length;
  }
  if (tuning.adapt_window) window_.Adapt(overdue, now);
  return true;
}

bool ChannelBuffer::PrepareBlock(ByteWriter& out, uint32_t block, uint32_t start, uint32_t now) {
  if (start >= send_size_) {
    Log(kLogError, "L4Base-PrepareBlock: dwStartByte %u is greater then the message size %u\n",
        start, send_size_);
    return false;
  }
  const uint32_t header = start == 0 ? channel::kFirstBlockHeaderSize : channel::kBlockHeaderSize;
  const uint32_t length = std::min(block_size_ - header, send_size_ - start);
  if (length == 0) {
    Log(kLogError, "L4Base-PrepareBlock: Invalid ulSendSize (maxBlock:%hu, msgSize%u, startByte%u)",
        block_size_, send_size_, start);
    return false;
  }
  if (header + length > channel::kMaxPackageSize) {
    Log(kLogError, "L4Base-PrepareBlock: BufferSize (%u) to small for send size (%u)",
        channel::kMaxPackageSize, header + length);
    return false;
  }

  const ByteView message(send_message_.get(), send_size_);
  Package package{NewHeader(PackageType::kData), message.subspan(start, length)};
  package.block = block;
  if (start == 0) {
    package.flags |= channel::PTF_FIRSTPACKAGE;
    package.message = channel::MessageHeader{send_size_, channel::ChecksumOf(message)};
  }
  EncodePackage(out, package);
  slot(block) = {now, start, block, static_cast<uint16_t>(length), ChannelBlockSlot::kSent};
  last_acknowledged_ = last_received_;
  return true;
}

// A single block waits a while for its acknowledge, which the next message carries for free.
bool ChannelBuffer::PrepareSignal(ByteWriter& out, uint32_t now) {
  const uint32_t owed = last_received_ - last_acknowledged_;
  if (owed >= kBlocksPerAcknowledge ||
      (owed != 0 && now - unacknowledged_since_ >= kAcknowledgeDelayMs)) {
    EncodePackage(out, Package{NewHeader(PackageType::kAcknowledge)});
    last_acknowledged_ = last_received_;
    return true;
  }
  if (now - last_send_time_ < kKeepAliveMs) return false;
  EncodePackage(out, Package{NewHeader(PackageType::kKeepAlive)});
  return true;
}

// Block numbers wrap within days on a busy channel, so only their differences are compared.
void ChannelBuffer::HandleAcknowledge(const Package& package, const Tuning& tuning, uint32_t now) {
  const uint32_t last = package.acknowledged;
  if ((package.flags & channel::PTF_MISSINGPACKAGE) != 0 && last + 1 == next_block_) {
    Log(kLogInfo,
        "L4Base-HandleAcknowledge: Detected a 'missing package' request for an unsent package");
  }
  if (last - first_unacknowledged_ >= outstanding()) return;

  MeasureRoundTrip(last, tuning, now);
  while (first_unacknowledged_ != last + 1) slot(first_unacknowledged_++) = {};
  if (outstanding() != 0 || send_position_ < send_size_) return;
  ForgetMessage();
  receive_size_ = receive_position_ = 0;
  Clear(kChannelSendMode);
}

void ChannelBuffer::MeasureRoundTrip(uint32_t block, const Tuning& tuning, uint32_t now) {
  const ChannelBlockSlot& sent = slot(block);
  const uint32_t round_trip = now - sent.time;
  // A short block says little about a full one, and of two copies either may have been answered.
  const bool telling =
      sent.length >= block_size_ * 3 / 4 && (sent.flags & ChannelBlockSlot::kRetransmitted) == 0;
  if (tuning.adapt_timeout && telling) {
    retransmission_ms_ = channel::AdaptTimeout(retransmission_ms_, round_trip);
  }
  if (tuning.print_interval != 0 && block % tuning.print_interval == 0) {
    Log(kLogInfo, "# Received ACK for block %u, RTT: %u ms, new RTO: %u ms\n", block, round_trip,
        retransmission_ms_);
  }
}

}  // namespace obrinda
