// The channel client's insides: the requests that await an answer, and the channels.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>

#include "components/cm/component.h"
#include "components/cmpchannelclient/cmpchannelclient.h"
#include "components/cmpchannelclient/meta_packages.h"
#include "components/cmpchannelmgr/cmpchannelmgr.h"
#include "platform/sync.h"

namespace obrinda::channel {

inline constexpr char kClientSource[] = "components/cmpchannelclient/cmpchannelclient";

enum CloseReason : uint16_t { kClosedByApplication = 0, kRefusedByClient = 1 };

struct NetClientRequest {
  PeerAddress peer() const {
    return {peer_type, peer_level, peer_address.word_count, peer_address.words.data()};
  }

  uint32_t first_id = 0;  // The application's handle.
  uint32_t current_id = 0;
  int32_t peer_type = 0;
  int32_t peer_level = 0;
  NodeAddress peer_address;
  uint32_t sent_at = 0;
  uint32_t resends = 0;
  ResultCode state = ERR_PENDING;
  uint32_t buffer_size = 0;  // As requested, then as assigned.
  NetClientChannelHandle handle = 0;
  bool big_endian = false;
};

// Goes when its owner has closed it and the last reference is released.
struct NetClientChannel {
  ChannelBuffer* buffer() const { return reinterpret_cast<ChannelBuffer*>(memory.get()); }

  std::unique_ptr<uint8_t[]> memory;
  NetClientChannelHandle handle = 0;
  bool owned = true;  // By the application, or by the request that it has yet to collect.
  bool closing = false;
  uint32_t references = 0;
  const NetClientAppInterface* app = nullptr;
  uint32_t running_calls = 0;  // Of that interface.
};

struct Client {
  explicit Client(uint32_t seed) : last_request_id(seed) {}

  // These find channels that are closing too.
  NetClientChannel* Find(NetClientChannelHandle handle);
  NetClientChannel* Find(const ChannelBuffer* buffer);
  NetClientChannel* FindOpen(PeerAddress peer, uint16_t channel_id);

  // 0 when all are taken.
  NetClientChannelHandle NewHandle();
  void Release(NetClientChannel& channel);

  // Guards all that follows. Taken inside the router's lock, and never held while a package is sent
  // or a callback runs.
  platform::Lock lock;
  std::list<NetClientRequest> requests;
  std::list<NetClientChannel> channels;
  uint32_t last_request_id;
  NetClientChannelHandle last_handle = 0;
  std::condition_variable_any call_ended;
};

extern constinit ComponentState<Client> g_client;

bool IsSamePeer(PeerAddress a, PeerAddress b);
void SendClose(Handle router, PeerAddress peer, CloseNotice notice);
void HandleOpenResponse(Handle router, PeerAddress sender, const OpenResponse& response);

}  // namespace obrinda::channel
