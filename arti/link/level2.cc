#include "arti/link/level2.h"

#include <algorithm>
#include <array>

namespace obrinda::arti {
namespace {

constexpr int32_t kFinestStep = 32;
constexpr int kGoodBlocksToGrow = 10;
constexpr int kScoreOfBadBlock = 6;
constexpr int kToleratedScore = 20;

}  // namespace

ARTIDriverL2::ARTIDriverL2(const Target& target, int32_t step)
    : BlockDriver(
          target,
          {.block_size = kDefaultBlockSize, .buffer_size = 5000, .outlives_failure = false}),
      step_(step),
      maximum_(step) {}

bool ARTIDriverL2::Exchange(const ARTIRequest& request, ByteVector* reply) {
  const ByteOrder order = OrderOf(request.flags);
  FitLimitsToBlockSize();
  return SendRequest(request) && SendAck(kFinalAck, order) && ReceiveReply(order, reply);
}

void ARTIDriverL2::EncodeBlock(const Block& block, const ARTIRequest& request, ByteVector* frame) {
  EncodeLevel2Block(block, OrderOf(request.flags), frame);
}

void ARTIDriverL2::EncodeAck(Ack ack, ByteOrder order, ByteVector* frame) {
  EncodeLevel2Ack(ack, order, frame);
}

bool ARTIDriverL2::SendBlock(const Block& block, ByteOrder order) {
  // A flush would also take the first half off the line.
  if (!frame_half_sent()) Flush();
  const bool taken = SendFrame() && WaitAck(block.number, order);
  taken ? CountGoodBlock() : CountBadBlock();
  return taken;
}

BlockDriver::Arrival ARTIDriverL2::ReceiveBlock(uint16_t number, ByteOrder order,
                                                ByteVector* reply) {
  // A refusal is shorter than a header; read in two steps, it costs no time-out.
  std::array<uint8_t, kLevel2HeaderSize> bytes;
  const ByteSpan front = ByteSpan(bytes).first(kLevel2AckSize);
  if (!ReceivePart(front)) return Arrival::kBadBlock;
  if (const auto ack = DecodeLevel2Ack(front, order)) {
    return ack->accepted ? Arrival::kBadBlock : Arrival::kRefusal;
  }
  if (!ReceivePart(ByteSpan(bytes).subspan(front.size()))) return Arrival::kBadBlock;

  const auto header = DecodeLevel2Header(bytes, order);
  // The data of a block with another number is read too, or it would be taken for a header.
  if (!header || !ReceiveData(header->size, reply) || header->number != number ||
      !HasLevel2Checksum(bytes, ByteView(*reply).last(header->size))) {
    return Arrival::kBadBlock;
  }
  return header->last ? Arrival::kLastBlock : Arrival::kBlock;
}

bool ARTIDriverL2::WaitAck(uint16_t number, ByteOrder order) {
  std::array<uint8_t, kLevel2AckSize> bytes;
  return ReceivePart(bytes) && DecodeLevel2Ack(bytes, order) == Ack{number, true};
}

// The caller may have set other sizes since the last request.
void ARTIDriverL2::FitLimitsToBlockSize() {
  const int32_t size = GetBlockSize();
  step_ = size < step_ || size < kFinestStep ? size : std::max(step_, kFinestStep);
  maximum_ = std::max(maximum_, size);
  step_ = std::min(step_, maximum_);
}

void ARTIDriverL2::CountGoodBlock() {
  if (error_score_ > 0) --error_score_;
  if (++good_blocks_ < kGoodBlocksToGrow) return;
  good_blocks_ = 0;
  // A controller takes no block larger than the buffer that the caller set.
  SetBlockSize(std::min({maximum_, GetBufferSize(), GetBlockSize() + step_}));
}

void ARTIDriverL2::CountBadBlock() {
  good_blocks_ = 0;
  error_score_ += kScoreOfBadBlock;
  if (error_score_ <= kToleratedScore) return;
  error_score_ = 0;
  SetBlockSize(std::max(GetBlockSize() / 2, step_));
}

}  // namespace obrinda::arti
