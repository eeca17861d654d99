#include "arti/link/block_driver.h"

#include <algorithm>

namespace obrinda::arti {
namespace {

// Lets the rest of a bad block run out before it is asked for again.
constexpr uint32_t kPauseBeforeRefusalMs = 200;

}  // namespace

bool BlockDriver::SendRequest(const ARTIRequest& request) {
  ByteView rest = request.data;
  // A request of so many blocks that their numbers wrap would look finished half-way.
  for (uint16_t number = 1; number != kFinalAck.number; ++number) {
    // The block keeps its size through its attempts, even if the block size shrinks: when only
    // the acknowledgement was lost, the controller has the first version.
    const size_t size = std::min<size_t>(rest.size(), GetBlockSize());
    const Block block{number, rest.first(size), size == rest.size()};
    EncodeBlock(block, request, NewFrame());
    for (int attempt = 1; !SendBlock(block, OrderOf(request.flags)); ++attempt) {
      if (attempt == kAttempts || exiting()) return false;
    }
    rest = rest.subspan(size);
    if (!IsSynchronous(request.flags) && size != request.data.size()) {
      mailbox().PostNotification(request.data.size() - rest.size());
    }
    if (block.last) return true;
  }
  return false;
}

bool BlockDriver::ReceiveReply(ByteOrder order, ByteVector* reply) {
  for (uint16_t number = 1; number != kFinalAck.number; ++number) {
    const Arrival arrival = ReceiveGoodBlock(number, order, reply);
    if (arrival == Arrival::kBadBlock || !SendAck({number, true}, order)) return false;
    if (arrival == Arrival::kLastBlock) return WaitAck(kFinalAck.number, order);
  }
  return false;
}

BlockDriver::Arrival BlockDriver::ReceiveGoodBlock(uint16_t number, ByteOrder order,
                                                   ByteVector* reply) {
  const size_t good_size = reply->size();
  Ack answer{.accepted = true};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const Arrival arrival = ReceiveBlock(number, order, reply);
    if (arrival == Arrival::kBlock || arrival == Arrival::kLastBlock) return arrival;
    reply->resize(good_size);
    answer = arrival == Arrival::kRefusal ? Ack{static_cast<uint16_t>(number - 1), answer.accepted}
                                          : Ack{number, false};
    if (!SendAck(answer, order)) break;
  }
  return Arrival::kBadBlock;
}

bool BlockDriver::SendAck(Ack ack, ByteOrder order) {
  if (!ack.accepted && !Pause(kPauseBeforeRefusalMs)) return false;
  Flush();
  EncodeAck(ack, order, NewFrame());
  return SendFrame();
}

}  // namespace obrinda::arti
