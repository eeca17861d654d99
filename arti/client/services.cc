#include "arti/client/services.h"

namespace obrinda::arti {

int32_t ARTICheckReplyState(Mailbox::FirstMessage& message) {
  if (!message) return ARTI_ERR_NO_MESSAGE;
  if (message.Is(ARTI_STATE_NOTIFICATION)) return ARTI_ERR_WRONG_MESSAGE;
  const bool replied = message.Is(ARTI_STATE_REPLY);
  if (replied && message->size() >= sizeof(ControllerResult)) return ARTI_OK;
  const ARTIErrorCode error = replied ? ARTI_ERR_MESSAGE_SIZE : message->status.error;
  message.Release();
  return error;
}

int32_t ExpectResult(ARTIChannel& channel, ControllerResult expected) {
  return ReadReply(channel, [&](uint16_t result, ByteReader) {
    return result == expected ? ARTI_OK : ARTI_ERR_FAILED;
  });
}

}  // namespace obrinda::arti
