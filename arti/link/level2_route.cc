#include "arti/link/level2_route.h"

#include <array>
#include <utility>

namespace obrinda::arti {

ARTIDriverL2Route::ARTIDriverL2Route(const Target& target)
    : BlockDriver(target,
                  {.block_size = 0x20000, .buffer_size = 0x20000, .outlives_failure = true}) {}

bool ARTIDriverL2Route::Exchange(const ARTIRequest& request, ByteVector* reply) {
  // Nothing in a reply says which request it answers. After an exchange that broke off, what is
  // still on its way would pass for the reply to the next one, so all further ones fail unsent.
  if (!std::exchange(in_step_, false)) return false;
  in_step_ = SendRequest(request) && ReceiveReply(OrderOf(request.flags), reply);
  return in_step_;
}

void ARTIDriverL2Route::EncodeBlock(const Block& block, const ARTIRequest& request,
                                    ByteVector* frame) {
  EncodeRouteBlock(block, request.route, OrderOf(request.flags), frame);
}

void ARTIDriverL2Route::EncodeAck(Ack ack, ByteOrder order, ByteVector* frame) {
  EncodeRouteAck(ack, order, frame);
}

bool ARTIDriverL2Route::SendBlock(const Block& block, ByteOrder order) {
  // The reply stands for the acknowledgement of the last block.
  return SendFrame() && (block.last || WaitAck(block.number, order));
}

BlockDriver::Arrival ARTIDriverL2Route::ReceiveBlock(uint16_t number, ByteOrder order,
                                                     ByteVector* reply) {
  std::array<uint8_t, kRouteHeaderSize> bytes;
  if (!ReceivePart(bytes)) return Arrival::kBadBlock;
  const auto header = DecodeRouteHeader(bytes, order);
  // The data of a block with another number is read too, or it would be taken for a header.
  if (!header || !ReceiveData(header->size, reply) || header->number != number) {
    return Arrival::kBadBlock;
  }
  return header->last ? Arrival::kLastBlock : Arrival::kBlock;
}

bool ARTIDriverL2Route::WaitAck(uint16_t number, ByteOrder order) {
  std::array<uint8_t, kRouteHeaderSize> bytes;
  return ReceivePart(bytes) && DecodeRouteAck(bytes, order) == Ack{number, true};
}

}  // namespace obrinda::arti
