// One connection to a gateway, and the messages on their way through its comm driver. Both buffers
// are kept from message to message, so that steady traffic allocates nothing.
#pragma once

#include <memory>

#include "components/cmpgwclient/comm_driver.h"
#include "components/cmpgwclient/request.h"

namespace obrinda::gw {

// The message that is being sent. Header and payload lie together, and leave in one call.
struct cOutMessage {
  bool pending() const { return sent < bytes.size(); }

  ByteVector bytes;
  size_t sent = 0;
  std::optional<uint32_t> request_id;  // None for a keep-alive.
};

// What has arrived and is not handled yet. It reads ahead, so that one call brings a whole reply.
class cInMessage {
 public:
  // Room for the next read. It grows with the bytes that arrive, not with what a header claims.
  ByteSpan Room();
  void Filled(size_t count) { end_ += count; }

  // Begins with a header, and is valid until the next call of Room.
  ByteView unread() const { return ByteView(bytes_).subspan(begin_, end_ - begin_); }
  void Consume(size_t count) { begin_ += count; }

 private:
  ByteVector bytes_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

enum class GWConnectState : uint8_t {
  kDriverConnecting,
  kAwaitingVersion,
  kAwaitingConfirmation,
  kConnected,
  kClosed,
};

// Guarded by the client's lock.
struct cConnection {
  // Whether its driver has a connection that is to be served.
  bool live() const {
    return state != GWConnectState::kDriverConnecting && state != GWConnectState::kClosed;
  }

  GWConnectionId id = 0;
  uint32_t driver_index = 0;
  CommDriverOps driver{};
  uint32_t patience_ms = platform::kForever;

  GWConnectState state = GWConnectState::kDriverConnecting;
  Word handle = kNoDriverConnection;
  GatewayVersion version;
  uint32_t last_send_ms = 0;
  cOutMessage out;
  cInMessage in;
};

using ConnectionPtr = std::shared_ptr<cConnection>;

}  // namespace obrinda::gw
