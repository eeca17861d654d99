// The life of an open channel: its references, its callbacks and its end.
#include "components/cmpchannelclient/cmpchannelclient.h"

#include <vector>

#include "components/cmpchannelclient/client.h"
#include "components/cmplog/cmplog.h"
#include "components/systime/systime.h"

namespace obrinda {

using channel::g_client;
using channel::NetClientChannel;

namespace {

constexpr int32_t kNoClient = -1;

// Keeps a channel, or nothing, for the calls that are made without the lock. Made under the lock.
class Reference : Pinned {
 public:
  explicit Reference(NetClientChannel* channel) : channel_(channel) {
    if (channel_ != nullptr) ++channel_->references;
  }
  ~Reference() {
    if (channel_ != nullptr) g_client->Release(*channel_);
  }

  explicit operator bool() const { return channel_ != nullptr; }
  NetClientChannel& operator*() const { return *channel_; }
  NetClientChannel* operator->() const { return channel_; }

 private:
  NetClientChannel* const channel_;
};

// For a call on an open channel. Answers `unknown` for a handle of none.
template <typename Call>
ResultCode WithOpenChannel(NetClientChannelHandle handle, ResultCode unknown, Call call) {
  if (!g_client) return ERR_NOT_INITIALISED;
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->Find(handle));
  if (!channel) return unknown;
  if (channel->closing) return ERR_FAILED;
  guard.unlock();
  return call(channel->buffer());
}

thread_local uint32_t t_running_calls = 0;

// Gives the lock up for the length of the call.
template <typename Call>
void CallApplication(NetClientChannel& channel, LooseGuard& guard, Call call) {
  if (channel.app == nullptr) return;
  const NetClientAppInterface app = *channel.app;
  void* const context = app.record != nullptr ? app.record->context : nullptr;
  ++channel.running_calls;
  ++t_running_calls;
  guard.unlock();
  const ScopeExit end([&] {
    guard.lock();
    --t_running_calls;
    --channel.running_calls;
    g_client->call_ended.notify_all();
  });
  call(app, context);
}

// A thread that is in a callback can't wait: it may be the one waited for, or hold what that needs.
void DetachApplication(NetClientChannel& channel, LooseGuard& guard) {
  channel.app = nullptr;
  if (t_running_calls != 0) return;
  g_client->call_ended.wait(guard, [&] { return channel.running_calls == 0; });
}

// Gives the lock up meanwhile.
void EndChannel(NetClientChannel& channel, LooseGuard& guard, uint16_t reason) {
  ChannelBuffer* buffer = channel.buffer();
  channel.closing = true;
  // The peer may have given the id of a channel that failed to a new one.
  const bool id_reused = g_client->FindOpen(buffer->peer(), buffer->id()) != nullptr;
  guard.unlock();
  ShutChannel(buffer);
  if (!id_reused) channel::SendClose(buffer->router(), buffer->peer(), {buffer->id(), reason});
  guard.lock();
}

void HandleServerClose(PeerAddress sender, channel::CloseNotice notice) {
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->FindOpen(sender, notice.channel_id));
  guard.unlock();
  if (channel) NetClientChannelError(channel->buffer(), notice.reason);
}

void Stop() {
  if (!g_client) return;
  std::vector<NetClientChannelHandle> handles;
  LooseGuard guard(g_client->lock);
  for (const NetClientChannel& channel : g_client->channels) handles.push_back(channel.handle);
  guard.unlock();
  for (const NetClientChannelHandle handle : handles) NetClientCloseChannel(handle);
  g_client.Destroy();
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT) g_client.Create(SysTimeGetMs());
  if (hook == CH_EXIT) Stop();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(NetClientOpenChannel),
    OBRINDA_FUNCTION(NetClientOpenChannelResult),
    OBRINDA_FUNCTION(NetClientSend),
    OBRINDA_FUNCTION(NetClientCloseChannel),
    OBRINDA_FUNCTION(NetClientRegisterAppInterface),
    OBRINDA_FUNCTION(NetClientUnregisterAppInterface),
    OBRINDA_FUNCTION(NetClientGetStatus),
    OBRINDA_FUNCTION(NetClientGetChannel),
    OBRINDA_FUNCTION(NetClientReleaseChannel),
    OBRINDA_FUNCTION(NetClientForEachChannel),
    OBRINDA_FUNCTION(NetClientMessageReceived),
    OBRINDA_FUNCTION(NetClientChannelError),
    OBRINDA_FUNCTION(NetClientHandleMetaResponse),
};
constexpr Component kCmpChannelClient{
    .id = ComponentId::kCmpChannelClient, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpChannelClient__Entry(ComponentInitRecord* record) {
  return Attach<kCmpChannelClient>(record);
}

ResultCode NetClientCloseChannel(NetClientChannelHandle handle) {
  if (!g_client) return ERR_NOT_INITIALISED;
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->Find(handle));
  if (!channel) return ERR_FAILED;
  channel->owned = false;
  EndChannel(*channel, guard, channel::kClosedByApplication);
  DetachApplication(*channel, guard);
  return ERR_OK;
}

ResultCode NetClientRegisterAppInterface(NetClientChannelHandle handle,
                                         const NetClientAppInterface* app) {
  if (!g_client) return ERR_NOT_INITIALISED;
  const Guard guard(g_client->lock);
  NetClientChannel* channel = g_client->Find(handle);
  if (channel == nullptr || app == nullptr) return ERR_PARAMETER;
  channel->app = app;
  return ERR_OK;
}

ResultCode NetClientUnregisterAppInterface(NetClientChannelHandle handle,
                                           const NetClientAppInterface* app) {
  if (!g_client) return ERR_NOT_INITIALISED;
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->Find(handle));
  if (!channel || app == nullptr) return ERR_PARAMETER;
  DetachApplication(*channel, guard);
  return ERR_OK;
}

ResultCode NetClientSend(NetClientChannelHandle handle, const void* message, uint32_t size) {
  return WithOpenChannel(handle, ERR_FAILED, [&](ChannelBuffer* buffer) {
    return NetworkSendMessage(buffer, message, size);
  });
}

ResultCode NetClientGetStatus(NetClientChannelHandle handle, uint16_t* state, uint8_t* shift,
                              int32_t* done, uint32_t* total) {
  return WithOpenChannel(handle, ERR_CHANNEL_UNKNOWN, [&](ChannelBuffer* buffer) {
    return NetworkGetStatus(buffer, state, shift, done, total);
  });
}

ResultCode NetClientGetChannel(PeerAddress peer, uint16_t channel_id, ChannelBuffer** buffer) {
  if (!g_client) return ERR_NOT_INITIALISED;
  if (buffer == nullptr || !channel::IsStorable(peer)) return ERR_PARAMETER;
  const Guard guard(g_client->lock);
  NetClientChannel* channel = g_client->FindOpen(peer, channel_id);
  if (channel == nullptr) return ERR_FAILED;
  ++channel->references;
  *buffer = channel->buffer();
  return ERR_OK;
}

ResultCode NetClientReleaseChannel(ChannelBuffer* buffer) {
  if (!g_client) return ERR_NOT_INITIALISED;
  const Guard guard(g_client->lock);
  if (NetClientChannel* channel = g_client->Find(buffer)) {
    g_client->Release(*channel);
  } else {
    LogAdd(nullptr, ComponentId::kCmpChannelClient, kLogError, ERR_FAILED, 0,
           "%s(%d) FATAL ERROR: Channel to release does not exist", channel::kClientSource,
           __LINE__);
  }
  return ERR_OK;
}

int32_t NetClientForEachChannel(void (*visit)(ChannelBuffer* buffer, void* user), void* user) {
  if (!g_client) return kNoClient;
  if (visit == nullptr) return ERR_PARAMETER;
  LooseGuard guard(g_client->lock);
  for (auto next = g_client->channels.begin(); next != g_client->channels.end();) {
    // The reference keeps this channel's place in the list until the next has been found.
    const Reference channel(&*next);
    if (!channel->closing) {
      guard.unlock();
      visit(channel->buffer(), user);
      guard.lock();
    }
    ++next;
  }
  return ERR_OK;
}

ResultCode NetClientMessageReceived(ChannelBuffer* buffer, const void* message, uint32_t size) {
  if (!g_client) return ERR_NOT_INITIALISED;
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->Find(buffer));
  if (!channel || channel->closing) return ERR_OK;
  CallApplication(*channel, guard, [&](const NetClientAppInterface& app, void* context) {
    if (app.MessageReceived != nullptr) {
      app.MessageReceived(context, channel->handle, message, size);
    }
  });
  return ERR_OK;
}

ResultCode NetClientChannelError(ChannelBuffer* buffer, ResultCode error) {
  if (!g_client) return ERR_NOT_INITIALISED;
  LooseGuard guard(g_client->lock);
  const Reference channel(g_client->Find(buffer));
  if (!channel) return ERR_FAILED;
  if (channel->closing) return ERR_OK;
  EndChannel(*channel, guard, static_cast<uint16_t>(error));
  CallApplication(*channel, guard, [&](const NetClientAppInterface& app, void* context) {
    if (app.ChannelError != nullptr) app.ChannelError(context, channel->handle, error);
  });
  return ERR_OK;
}

ResultCode NetClientHandleMetaResponse(Handle router, PeerAddress sender, const void* package,
                                       uint32_t length) {
  if (!g_client) return ERR_NOT_INITIALISED;
  if (package == nullptr || length < channel::kMetaHeaderSize) return ERR_FAILED;
  const ByteView bytes = AsBytes(package, length);
  if (const auto response = channel::DecodeOpenResponse(bytes)) {
    channel::HandleOpenResponse(router, sender, *response);
  } else if (const auto notice = channel::DecodeServerClose(bytes)) {
    HandleServerClose(sender, *notice);
  }
  return ERR_OK;
}

}  // namespace obrinda
