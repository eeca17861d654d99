#include "components/cmpgwclientcommdrvshm/slot.h"

#include <algorithm>

#include "support/text.h"

namespace obrinda::gateway_shm {

std::optional<Link> Link::Create(Slot& slot, uint32_t number, ResultCode* result) {
  Link link;
  link.slot_ = &slot;
  link.to_gateway_ =
      SharedMemory::Create(Format("%s_%u_ToGateway", kServiceAreaName, number), kChunkSize, result);
  if (!link.to_gateway_) return std::nullopt;
  link.to_client_ = SharedMemory::Create(Format("%s_%u_ToGwClient", kServiceAreaName, number),
                                         kChunkSize, result);
  if (!link.to_client_) return std::nullopt;
  for (Direction* direction : {&slot.to_gateway, &slot.to_client}) {
    direction->waiting = direction->length = direction->offset = 0;
  }
  return link;
}

ResultCode Link::Send(ByteView data, uint32_t* sent) {
  if (!CanSend()) return ERR_PENDING;
  *sent = static_cast<uint32_t>(std::min<size_t>(data.size(), kChunkSize));
  std::ranges::copy(data.first(*sent), to_gateway_.bytes().begin());
  Direction& direction = slot_->to_gateway;
  direction.length = *sent;
  direction.offset = 0;
  direction.waiting = 1;
  return ERR_OK;
}

ResultCode Link::Receive(ByteSpan buffer, uint32_t* received) {
  if (!CanReceive()) return ERR_PENDING;
  Direction& direction = slot_->to_client;
  const uint32_t length = direction.length;
  const uint32_t offset = direction.offset;
  if (length > kChunkSize || offset > length) return ERR_CONNECTION_CLOSED;
  *received = static_cast<uint32_t>(std::min<size_t>(buffer.size(), length - offset));
  std::ranges::copy(to_client_.bytes().subspan(offset, *received), buffer.begin());
  if (offset + *received < length) {
    direction.offset = offset + *received;
  } else {
    direction.waiting = 0;
  }
  return ERR_OK;
}

}  // namespace obrinda::gateway_shm
