/*
 * Turns numbered blocks into a request, and a reply into numbered blocks, one direction at a time.
 * Receive feeds in acknowledgements and blocks; once it returns true the caller takes request()
 * and answers with Reply, which gives the turn to the server, and the client's acknowledgement of
 * the last block hands it back. Nothing here waits or starts a thread: the caller passes in the
 * time and calls Tick by next_due(), and Tick does the resending, the late acknowledgements and
 * the keep-alives.
 */
#include "tests/peers/node/server_channel.h"

#include "tests/peers/common/crc32.h"
#include "tests/peers/node/wire.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint8_t kFromClient = 0x80;
constexpr uint8_t kFirstBlock = 0x01;
constexpr size_t kBlockHeader = 12;
// The message's size and CRC, ahead of its first byte.
constexpr size_t kPreamble = 8;
// The reply acknowledges a request's last block, unless the controller takes longer than this.
constexpr std::chrono::milliseconds kPatience{50};

}  // namespace

ServerChannel::ServerChannel(const Terms& terms, Sender sender, Time now)
    : terms_(terms), sender_(std::move(sender)), last_heard_(now), last_sent_(now) {}

bool ServerChannel::Receive(OctetView package, Time now) {
  last_heard_ = now;
  Require(package.size() <= terms_.block_size, "a block is too long");
  Unpacker in(package);
  const uint8_t type = in.U8();
  const uint8_t optional_flags = type == network::kData ? kFirstBlock : 0;
  Require((in.U8() & ~optional_flags) == kFromClient, "wrong flags");
  in.U16();
  if (type == network::kData) {
    const uint32_t number = in.U32();
    // The acknowledgement comes first, because it may complete the last reply and give the turn to
    // the client, without which OnBlock refuses a new block in the same package.
    OnAcknowledgement(in.U32(), now);
    return OnBlock(number, package, now);
  }
  if (type == network::kAcknowledge) OnAcknowledgement(in.U32(), now);
  in.End();
  return false;
}

void ServerChannel::Reply(Octets& reply, Time now) {
  reply_.swap(reply);
  const size_t room = terms_.block_size - kBlockHeader;
  first_ = next_;
  // Rounds up, with the preamble counted in: with room for 484 bytes, a reply of 1000 makes (8 +
  // 1000 + 483) / 484 = 3 blocks.
  end_ = first_ + (kPreamble + reply_.size() + room - 1) / room;
  turn_ = Turn::kServer;
  resend_at_ = now + terms_.timing.resend_after;
  FillWindow(now);
}

int ServerChannel::Tick(Time now) {
  int repeated = 0;
  // All of them, since a client never tells which ones it has got out of order.
  if (now >= resend_at_) {
    resend_at_ = now + terms_.timing.resend_after;
    for (uint32_t number = unacknowledged_; number != next_; ++number, ++repeated) {
      SendBlock(number, now);
    }
  }
  if (now >= acknowledge_at_) Acknowledge(now);
  // A block or an acknowledgement sent just above has moved last_sent_, which puts the keep-alive
  // off.
  if (now >= last_sent_ + terms_.timing.keep_alive_after) {
    Begin(network::kAlive, 0);
    Finish(now);
  }
  return repeated;
}

ServerChannel::Time ServerChannel::next_due() const {
  return std::min<Time>({resend_at_, acknowledge_at_, last_sent_ + terms_.timing.keep_alive_after,
                         last_heard_ + terms_.timing.timeout});
}

void ServerChannel::OnAcknowledgement(uint32_t number, Time now) {
  Require(number < next_, "an acknowledgement of a block that was never sent");
  // An acknowledgement covers the blocks before it too, so an older one says nothing new and must
  // not put off the resending.
  if (number < unacknowledged_) return;
  unacknowledged_ = number + 1;
  if (unacknowledged_ == end_) {
    turn_ = Turn::kClient;
    resend_at_ = Time::max();
  } else {
    resend_at_ = now + terms_.timing.resend_after;
    FillWindow(now);
  }
}

bool ServerChannel::OnBlock(uint32_t number, OctetView package, Time now) {
  Require(number != 0, "blocks are numbered from 1");
  // A repeat means that the acknowledgement may have been lost, so it is sent again at once.
  if (number <= last_received_) {
    Acknowledge(now);
    return false;
  }
  Require(turn_ == Turn::kClient, "a new block before the reply has arrived");
  if (number != last_received_ + 1) {
    // Bounds what early_ can hold. The subtraction can't wrap, since number is at least
    // last_received_ + 2 here.
    Require(number - last_received_ - 2 <= terms_.buffer_size / (terms_.block_size - kBlockHeader),
            "a block lies beyond any message");
    early_[number].assign(package.begin(), package.end());
    return false;
  }
  Append(package);
  while (const auto next = early_.extract(last_received_ + 1)) Append(next.mapped());
  if (request_.size() < *request_size_) {
    Acknowledge(now);
    return false;
  }
  Require(early_.empty(), "a block lies beyond its message");
  Require(Crc32(request_) == request_crc_, "wrong CRC of a message");
  // Without this Append would refuse the first block of the next request.
  request_size_.reset();
  turn_ = Turn::kController;
  acknowledge_at_ = now + kPatience;
  return true;
}

void ServerChannel::Append(OctetView package) {
  const bool first = (package[1] & kFirstBlock) != 0;
  Require(first != request_size_.has_value(), "the wrong block is marked as the first");
  Unpacker in(package.subspan(kBlockHeader));
  if (first) {
    const uint32_t size = in.U32();
    request_crc_ = in.U32();
    Require(size <= terms_.buffer_size, "a message is longer than the buffer");
    request_size_ = size;
    request_.clear();
  }
  // request_ never outgrows *request_size_, so the subtraction can't wrap.
  Require(in.remaining() <= *request_size_ - request_.size(), "a block reaches beyond its message");
  Packer(request_).Raw(in.Rest());
  ++last_received_;
}

void ServerChannel::FillWindow(Time now) {
  while (next_ != end_ && next_ - unacknowledged_ < terms_.timing.window) SendBlock(next_++, now);
}

void ServerChannel::SendBlock(uint32_t number, Time now) {
  const bool first = number == first_;
  Packer out = Begin(network::kData, first ? kFirstBlock : 0);
  out.U32(number).U32(last_received_);
  if (first) out.U32(reply_.size()).U32(Crc32(reply_));
  // The first block gives 8 bytes to the preamble, so later ones start 8 earlier: with 484 bytes
  // of room the third starts at 2 * 484 - 8 = 960.
  const size_t start =
      first ? 0 : (number - first_) * (terms_.block_size - kBlockHeader) - kPreamble;
  const OctetView rest = OctetView(reply_).subspan(start);
  out.Raw(rest.first(std::min(rest.size(), terms_.block_size - out.size())));
  // The block carries last_received_, so a pending acknowledgement is no longer needed.
  acknowledge_at_ = Time::max();
  Finish(now);
}

void ServerChannel::Acknowledge(Time now) {
  Begin(network::kAcknowledge, 0).U32(last_received_);
  acknowledge_at_ = Time::max();
  Finish(now);
}

Packer ServerChannel::Begin(uint8_t type, uint8_t flags) {
  package_.clear();
  return Packer(package_).U8(type).U8(flags).U16(terms_.id);
}

void ServerChannel::Finish(Time now) {
  last_sent_ = now;
  // The view is into package_, which the next Begin overwrites.
  sender_(package_);
}

}  // namespace obrinda::peers::v3
