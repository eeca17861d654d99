// The two halves of a service on a channel: sending a request, and reading its reply.
#pragma once

#include <array>

#include "arti/client/channel.h"
#include "arti/client/service_messages.h"

namespace obrinda::arti {

// `encode` fills a ByteWriter.
template <typename Encode>
int32_t SendRequest(ARTIChannel& channel, uint32_t flags, uint32_t timeout_ms, Encode encode) {
  std::array<uint8_t, kMaxRequestSize> request;
  ByteWriter out(request, OrderOf(flags));
  encode(out);
  return out.ok() ? channel.SendData(out.written(), flags, timeout_ms) : ARTI_ERR_REQUEST_SIZE;
}

// ARTI_OK for a reply that holds at least its result. Consumes an error, and a reply that doesn't.
int32_t ARTICheckReplyState(Mailbox::FirstMessage& message);

// Consumes the reply. `read` gets the controller's result and a ByteReader behind it.
template <typename Read>
int32_t ReadReply(ARTIChannel& channel, Read read) {
  auto message = channel.FirstMessage();
  if (const int32_t state = ARTICheckReplyState(message); state < 0) return state;
  ByteReader in(message->data, OrderOf(message->flags));
  const uint16_t result = in.U16();
  const int32_t answer = read(result, in);
  message.Release();
  return answer;
}

// For the replies that are a result alone.
int32_t ExpectResult(ARTIChannel& channel, ControllerResult expected);

}  // namespace obrinda::arti
