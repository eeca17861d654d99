// Moves messages through the comm drivers, and hands replies to their requests.
#include <algorithm>

#include "components/cmpgwclient/client.h"
#include "components/cmpgwclient/failure.h"

namespace obrinda::gw {
namespace {

using Stage = cRequest::Stage;

constexpr uint32_t kKeepAliveAfterMs = 10000;
// A gateway that never stops sending must not keep the lock. The next poll reads on.
constexpr int kMaxReadsInARow = 64;

// Only these may be answered. A reply that comes twice, too late or over another connection would
// otherwise be taken for the answer to a request that it has nothing to do with.
bool AwaitsReply(const cRequest& request, const cConnection& connection) {
  return request.connection == connection.id &&
         (request.stage == Stage::kSending || request.stage == Stage::kSent);
}

bool NeedsKeepAlive(const cConnection& connection) {
  return connection.state == GWConnectState::kConnected &&
         platform::TickCount() - connection.last_send_ms > kKeepAliveAfterMs;
}

void ReportSending(cRequest& request, const cOutMessage& out) {
  if (request.stage != Stage::kSending) return;
  if (out.pending()) {
    request.Report(GWRequestStatus::Counted(GW_STATUS_SENDING, out.sent, out.bytes.size()));
  } else {
    request.Report({.status = GW_STATUS_WAITING});
    request.stage = Stage::kSent;
  }
}

}  // namespace

void Client::PollConnections() {
  const Turn turn(*this);
  // By index, since a failure or a node callback may change the list.
  for (size_t i = 0; i < connections_.size();) {
    const ConnectionPtr connection = connections_[i];
    Serve(*connection, &Client::SendPending);
    Serve(*connection, &Client::ReceivePending);
    if (connection->state != GWConnectState::kClosed) ++i;
  }
  ExpireSilentRequests();
}

void Client::ConnectionReady(uint32_t driver_index, Word handle, uint32_t readiness) {
  const Turn turn(*this);
  const auto found = std::ranges::find_if(connections_, [&](const ConnectionPtr& connection) {
    return connection->live() && connection->driver_index == driver_index &&
           connection->handle == handle;
  });
  if (found == connections_.end()) return;
  const ConnectionPtr connection = *found;
  if (readiness == kReadyToSend) Serve(*connection, &Client::SendPending);
  if (readiness == kReadyToReceive) Serve(*connection, &Client::ReceivePending);
}

void Client::Serve(cConnection& connection, ResultCode (Client::*step)(cConnection&)) {
  if (!connection.live()) return;
  const ResultCode result =
      CatchingExhaustion(ERR_EXHAUSTED, [&] { return (this->*step)(connection); });
  if (result != ERR_OK) Drop(connection, result);
}

ResultCode Client::SendPending(cConnection& connection) {
  cOutMessage& out = connection.out;
  while (out.pending() || BuildNextMessage(connection)) {
    const ByteView rest = ByteView(out.bytes).subspan(out.sent);
    uint32_t sent = 0;
    const ResultCode result =
        connection.driver.CommDrvSend(connection.handle, rest.data(), rest.size(), &sent);
    if (result != ERR_OK && result != ERR_PENDING) return result;
    if (result == ERR_PENDING || sent == 0) break;

    out.sent += std::min<size_t>(sent, rest.size());
    connection.last_send_ms = platform::TickCount();
    if (const RequestPtr request = out.request_id ? FindRequest(*out.request_id) : nullptr) {
      ReportSending(*request, out);
    }
    if (out.pending()) break;
  }
  return ERR_OK;
}

bool Client::BuildNextMessage(cConnection& connection) {
  const auto next = std::ranges::find_if(requests_, [&](const RequestPtr& request) {
    return request->connection == connection.id && request->stage == Stage::kQueued;
  });
  if (next == requests_.end() && !NeedsKeepAlive(connection)) return false;

  // Set aside meanwhile, so that half a message never leaves.
  ByteVector bytes = std::exchange(connection.out, {}).bytes;
  bytes.clear();
  if (next != requests_.end()) {
    cRequest& request = **next;
    request.BuildMessage(&bytes, connection.version);
    request.stage = Stage::kSending;
    connection.out.request_id = request.id();
  } else {
    EncodeKeepAlive(&bytes, next_request_id_++);
  }
  connection.out.bytes = std::move(bytes);
  return true;
}

ResultCode Client::ReceivePending(cConnection& connection) {
  for (int reads = 0; reads < kMaxReadsInARow && connection.live(); ++reads) {
    const ByteSpan room = connection.in.Room();
    CommDriverBuffer buffer{room.data()};
    ResultCode result = connection.driver.CommDrvReceive(connection.handle, &buffer, room.size());
    if (result == ERR_PENDING || (result == ERR_OK && buffer.received == 0)) break;
    if (result != ERR_OK) return result;

    connection.in.Filled(std::min<size_t>(buffer.received, room.size()));
    result = HandleArrivals(connection);
    // After a short read the driver watches the connection, as after one that would block.
    if (result != ERR_OK || buffer.received < room.size()) return result;
  }
  return ERR_OK;
}

ResultCode Client::HandleArrivals(cConnection& connection) {
  while (connection.live()) {
    const ByteView unread = connection.in.unread();
    const std::optional<GWReplyHeader> header = DecodeReplyHeader(unread);
    if (!header) break;
    if (header->payload_size > kMaxPayloadSize) return ERR_GATEWAY_REPLY;

    const uint32_t size = kHeaderSize + header->payload_size;
    const uint32_t arrived = std::min<size_t>(unread.size(), size);
    RequestPtr request = FindRequest(header->request_id);
    if (request && !AwaitsReply(*request, connection)) request = nullptr;
    if (request) {
      request->Report(header->payload_size != 0
                          ? GWRequestStatus::Counted(GW_STATUS_RECEIVING, arrived, size)
                          : request->status);
    }
    if (arrived < size) break;

    connection.in.Consume(size);
    if (!request) {
      LogError("Received reply for unknown request id %d)", static_cast<int>(header->request_id));
      continue;
    }
    const Reply reply{*header, unread.subspan(kHeaderSize, header->payload_size)};
    if (const ResultCode result = HandleReply(connection, request, reply); result != ERR_OK) {
      return result;
    }
  }
  return ERR_OK;
}

// An error is one of the connection.
ResultCode Client::HandleReply(cConnection& connection, const RequestPtr& request,
                               const Reply& reply) {
  if (reply.header.kind == ReplyKind::kProgress) {
    if (const auto progress = DecodeProgress(reply.payload)) request->Report(*progress);
    return ERR_OK;
  }
  if (reply.header.kind != ReplyKind::kFinal && reply.header.kind != ReplyKind::kPartial) {
    return ERR_OK;
  }
  if (connection.state == GWConnectState::kAwaitingVersion) {
    return HandleVersion(connection, *request, reply);
  }
  if (connection.state == GWConnectState::kAwaitingConfirmation) {
    connection.state = GWConnectState::kConnected;
    Finish(request, ERR_OK);
  } else if (const auto result = request->HandleReplyChecked(reply, connection.version)) {
    Finish(request, *result);
  }
  return ERR_OK;
}

ResultCode Client::HandleVersion(cConnection& connection, cRequest& request, const Reply& reply) {
  if (reply.header.result != ERR_OK) return reply.header.result;
  const std::optional<GatewayVersion> version = DecodeVersion(reply.payload);
  if (!version) return ERR_GATEWAY_REPLY;
  if (*version < kOldestVersion || *version >= kFirstUnknownVersion) return ERR_GATEWAY_VERSION;
  connection.version = *version;
  connection.state = GWConnectState::kAwaitingConfirmation;
  request.stage = Stage::kQueued;
  return SendPending(connection);
}

}  // namespace obrinda::gw
