// Agreeing on a new channel with a peer.
#include <algorithm>

#include "components/cmpchannelclient/client.h"
#include "components/cmplog/cmplog.h"
#include "components/cmprouter/cmprouter.h"
#include "components/systime/systime.h"

namespace obrinda {
namespace channel {
namespace {

constexpr uint32_t kOpenDelayMs = 100;
constexpr uint32_t kResendAfterMs = 3000;
constexpr uint32_t kMaxResends = 2;

uint8_t MaxAddressSize(Handle router, PeerAddress peer) {
  uint8_t size = 0;
  return RouterGetMaxAddressSize(router, peer, &size) == ERR_OK ? size : 0;
}

// A block must fit behind the longest addresses that either side may see. 0 when none does.
uint16_t BlockSizeFor(Handle router, PeerAddress peer, uint8_t server_address_size) {
  uint16_t size = 0;
  ResultCode result = RouterGetMaxMessageSize(router, peer, &size);
  if (result == ERR_OK && server_address_size > MaxAddressSize(router, peer)) {
    result = RouterGetMaxMessageSizeByAddressLength(router, server_address_size, &size);
  }
  return result == ERR_OK ? size : 0;
}

// Takes a copy, since the request itself may only be read under the lock.
ResultCode SendOpenRequest(const NetClientRequest& copy) {
  Handle router = nullptr;
  if (RouterGetInstanceByName(nullptr, &router) != ERR_OK) return ERR_FAILED;
  auto package =
      EncodeOpenRequest({copy.current_id, copy.buffer_size, MaxAddressSize(router, copy.peer())});
  return NetworkSendMetaPkg(router, copy.peer(), package.data(), package.size());
}

NetClientRequest AddRequest(PeerAddress peer, uint32_t buffer_size) {
  const Guard guard(g_client->lock);
  const uint32_t id = ++g_client->last_request_id;
  g_client->requests.push_back({.first_id = id,
                                .current_id = id,
                                .peer_type = peer.type,
                                .peer_level = peer.level,
                                .peer_address = NodeAddress::FromPeer(peer),
                                .sent_at = SysTimeGetMs(),
                                .buffer_size = buffer_size});
  return g_client->requests.back();
}

void RemoveRequest(uint32_t id) {
  const Guard guard(g_client->lock);
  if (g_client->requests.remove_if([id](const auto& each) { return each.first_id == id; }) == 0) {
    LogAdd(nullptr, ComponentId::kCmpChannelClient, kLogError, ERR_FAILED, 0,
           "%s (%d) FATAL ERROR: Request not in list", kClientSource, __LINE__);
  }
}

// The request as it is now, after its resend or its time-out. One that has ended is removed.
std::optional<NetClientRequest> PollRequest(uint32_t id) {
  LooseGuard guard(g_client->lock);
  const auto found = std::ranges::find_if(g_client->requests, [id](const NetClientRequest& each) {
    return each.first_id == id || each.current_id == id;
  });
  if (found == g_client->requests.end()) return std::nullopt;

  const bool overdue = found->state == ERR_PENDING && MsSince(found->sent_at) >= kResendAfterMs;
  if (overdue) {
    found->sent_at = SysTimeGetMs();
    if (++found->resends > kMaxResends) found->state = ERR_CHANNEL_TIMEOUT;
  }
  NetClientRequest request = *found;
  if (request.state != ERR_PENDING) {
    RemoveRequest(request.first_id);
  } else if (overdue) {
    guard.unlock();
    SendOpenRequest(request);
  }
  return request;
}

bool IsOpen(NetClientChannelHandle handle) {
  const Guard guard(g_client->lock);
  const NetClientChannel* channel = g_client->Find(handle);
  return channel != nullptr && !channel->closing;
}

// Under the lock. Answers the request's new state.
ResultCode AddChannel(NetClientRequest& request, const OpenResponse& response, Handle router,
                      uint16_t block_size) {
  if (response.buffer_size > request.buffer_size) {
    LogAdd(nullptr, ComponentId::kCmpChannelClient, kLogError, ERR_CHANNEL_BUFFER_EXCEEDED, 0,
           "Response to open channel request: Reserved commbuffer is greater then requested "
           "(request: %u, assigned: %u)",
           request.buffer_size, response.buffer_size);
    return ERR_CHANNEL_BUFFER_EXCEEDED;
  }
  if (block_size == 0) return ERR_FAILED;
  const uint32_t size = NetworkGetChBufferSize(response.buffer_size, block_size, nullptr);
  if (size == 0) return ERR_CHANNEL_NO_MEMORY;
  NetClientChannel channel{.memory = std::make_unique_for_overwrite<uint8_t[]>(size)};

  const uint32_t largest =
      NetworkInitChannelBuffer2(channel.memory.get(), router, size, response.channel_id,
                                request.peer(), kChannelSendMode, response.buffer_size, block_size);
  if (largest == 0 || largest < response.buffer_size) return ERR_FAILED;
  channel.handle = request.handle = g_client->NewHandle();
  if (channel.handle == 0) return ERR_FAILED;
  g_client->channels.push_back(std::move(channel));
  request.buffer_size = response.buffer_size;
  request.big_endian = response.big_endian;
  return ERR_OK;
}

}  // namespace

void HandleOpenResponse(Handle router, PeerAddress sender, const OpenResponse& response) {
  // Ahead of the lock, since it takes the router's.
  const uint16_t block_size = BlockSizeFor(router, sender, response.max_address_size);
  LooseGuard guard(g_client->lock);
  // Only a pending one, or the second copy of a response would close the channel of the first.
  const auto request = std::ranges::find_if(g_client->requests, [&](const NetClientRequest& each) {
    return each.state == ERR_PENDING && each.current_id == response.request_id &&
           IsSamePeer(each.peer(), sender);
  });
  if (request == g_client->requests.end()) return;
  if (response.result == OpenResult::kRefused) request->state = ERR_CHANNEL_REFUSED;
  if (response.result == OpenResult::kNoResources) request->state = ERR_CHANNEL_NO_RESOURCES;
  if (response.result != OpenResult::kOpen) return;

  std::optional<NetClientRequest> again;
  if (g_client->FindOpen(sender, response.channel_id) != nullptr) {
    request->current_id = ++g_client->last_request_id;
    again = *request;
  } else {
    request->state = CatchingExhaustion(
        ERR_CHANNEL_NO_MEMORY, [&] { return AddChannel(*request, response, router, block_size); });
    if (request->state == ERR_OK) return;
  }
  guard.unlock();
  SendClose(router, sender, {response.channel_id, kRefusedByClient});
  if (again) SendOpenRequest(*again);
}

}  // namespace channel

ResultCode NetClientOpenChannel(PeerAddress peer, uint32_t buffer_size, uint32_t* request) {
  if (!channel::g_client) return ERR_NOT_INITIALISED;
  if (peer.word_count == 0 || !channel::IsStorable(peer) || request == nullptr) {
    return ERR_PARAMETER;
  }
  return CatchingExhaustion(ERR_EXHAUSTED, [&]() -> ResultCode {
    const channel::NetClientRequest added = channel::AddRequest(peer, buffer_size);
    platform::SleepMs(channel::kOpenDelayMs);
    if (const ResultCode failure = channel::SendOpenRequest(added)) {
      channel::RemoveRequest(added.first_id);
      return failure;
    }
    *request = added.first_id;
    return ERR_PENDING;
  });
}

ResultCode NetClientOpenChannelResult(uint32_t request, NetClientChannelHandle* channel,
                                      uint32_t* buffer_size, int32_t* big_endian) {
  if (!channel::g_client) return ERR_NOT_INITIALISED;
  if (channel == nullptr) return ERR_PARAMETER;
  const auto polled = channel::PollRequest(request);
  if (!polled) return ERR_PARAMETER;
  if (polled->state != ERR_OK) return polled->state;
  if (!channel::IsOpen(polled->handle)) {
    NetClientCloseChannel(polled->handle);
    return ERR_FAILED;
  }
  *channel = polled->handle;
  if (buffer_size != nullptr) *buffer_size = polled->buffer_size;
  if (big_endian != nullptr) *big_endian = polled->big_endian ? 1 : 0;
  return ERR_OK;
}

void NetClientAbandonOpenRequest(uint32_t request) {
  if (!channel::g_client) return;
  {
    const Guard guard(channel::g_client->lock);
    auto& requests = channel::g_client->requests;
    const auto found = std::ranges::find(requests, request, &channel::NetClientRequest::first_id);
    if (found == requests.end()) return;
    if (found->state == ERR_PENDING) {
      requests.erase(found);
      return;
    }
  }
  // It has ended meanwhile, and no answer changes it any more.
  NetClientChannelHandle channel = 0;
  if (NetClientOpenChannelResult(request, &channel, nullptr, nullptr) == ERR_OK) {
    NetClientCloseChannel(channel);
  }
}

}  // namespace obrinda
