#include "components/cmpchannelclient/client.h"

#include <algorithm>
#include <limits>

#include "components/cmplog/cmplog.h"

namespace obrinda::channel {
namespace {

template <typename Test>
NetClientChannel* FindIn(std::list<NetClientChannel>& channels, Test test) {
  const auto found = std::ranges::find_if(channels, test);
  return found != channels.end() ? &*found : nullptr;
}

}  // namespace

constinit ComponentState<Client> g_client;

NetClientChannel* Client::Find(NetClientChannelHandle handle) {
  return FindIn(channels, [=](const auto& each) { return each.owned && each.handle == handle; });
}

NetClientChannel* Client::Find(const ChannelBuffer* buffer) {
  return FindIn(channels, [=](const auto& each) { return each.buffer() == buffer; });
}

NetClientChannel* Client::FindOpen(PeerAddress peer, uint16_t channel_id) {
  return FindIn(channels, [&](const NetClientChannel& each) {
    return !each.closing && each.buffer()->id() == channel_id &&
           IsSamePeer(each.buffer()->peer(), peer);
  });
}

NetClientChannelHandle Client::NewHandle() {
  if (channels.size() >= std::numeric_limits<NetClientChannelHandle>::max()) return 0;
  // To an application, 0 means that it has no channel.
  while (++last_handle == 0 || Find(last_handle) != nullptr) continue;
  return last_handle;
}

void Client::Release(NetClientChannel& channel) {
  const Guard guard(lock);
  if (channel.references == 0) {
    LogAdd(nullptr, ComponentId::kCmpChannelClient, kLogError, ERR_FAILED, 0,
           "%s(%d) FATAL ERROR: Channel references already 0", kClientSource, __LINE__);
    return;
  }
  if (--channel.references != 0 || channel.owned) return;
  channels.remove_if([gone = &channel](const NetClientChannel& each) { return &each == gone; });
}

bool IsSamePeer(PeerAddress a, PeerAddress b) {
  const auto bytes = [](PeerAddress peer) {
    return AsBytes(peer.words, peer.word_count * sizeof *peer.words);
  };
  return a.type == b.type && std::ranges::equal(bytes(a), bytes(b));
}

// If it is lost, the peer's own time-out closes the channel.
void SendClose(Handle router, PeerAddress peer, CloseNotice notice) {
  auto package = EncodeClose(notice);
  NetworkSendMetaPkg(router, peer, package.data(), package.size());
}

}  // namespace obrinda::channel
