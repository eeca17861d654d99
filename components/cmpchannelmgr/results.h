// The results of the channel layer.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum : ResultCode {
  ERR_SERVER_NOT_SENDING = 389,
  ERR_CHANNEL_REFUSED = 391,
  ERR_SERVER_MESSAGE_SIZE = 393,
  ERR_CHANNEL_NO_RESOURCES = 400,  // At the peer.
  ERR_CHANNEL_UNKNOWN = 417,
  ERR_CHANNEL_TIMEOUT = 418,
  ERR_CHANNEL_BUFFER_EXCEEDED = 419,  // The peer assigned more than was asked for.
  ERR_CLIENT_NOT_SENDING = 421,       // It is not this side's turn, or a message is under way.
  ERR_CLIENT_MESSAGE_SIZE = 425,
  ERR_CHANNEL_NO_MEMORY = 426,
};

}  // namespace obrinda
