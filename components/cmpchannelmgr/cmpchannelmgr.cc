// Joins the channels to the router, the clock and the settings.
#include "components/cmpchannelmgr/cmpchannelmgr.h"

#include <algorithm>
#include <limits>

#include "components/cm/component.h"
#include "components/cmpchannelclient/cmpchannelclient.h"
#include "components/cmpchannelmgr/log.h"
#include "components/cmprouter/cmprouter.h"
#include "components/cmpsettings/cmpsettings.h"
#include "components/systime/systime.h"
#include "platform/sync.h"

namespace obrinda {
namespace {

constexpr char kName[] = "CmpChannelMgr";
constexpr ComponentId kId = ComponentId::kCmpChannelMgr;

enum InfoId : int32_t { kInfoRole = 1, kInfoAlignment = 2, kInfoTimeout = 5 };

// Enough for OnPacket to read the first byte; the decoders check the length that each kind needs.
constexpr uint32_t kMinPackageSize = 2;

constexpr int32_t kDefaultTimeoutMs = 30000;
constexpr int32_t kMinTimeoutMs = 5000;
constexpr int32_t kMaxTimeoutMs = 600000;
// Bounds the repeated rounds in RunCycle, so that a long message cannot hold up the cycle.
constexpr uint32_t kCyclicSendMs = 2;

// Exists from Start until CH_EXIT2. The entry points that need it test g_state first, as they can
// be called outside that span.
struct State {
  explicit State(uint32_t timeout) : timeout_ms(timeout) {}

  channel::Tuning tuning() const { return {adapt_window, adapt_timeout, print_interval}; }

  const uint32_t timeout_ms;
  // These three are atomic because ReadChannelSettings writes them without the lock, while other
  // threads read them through tuning().
  std::atomic<bool> adapt_window = true;
  std::atomic<bool> adapt_timeout = true;
  std::atomic<uint32_t> print_interval = 0;
  // Guards every ChannelBuffer. Taken inside the router's lock, and never held during a call to the
  // router or the channel client.
  platform::Lock lock;
};

constinit ComponentState<State> g_state;

uint32_t ReadChannelTimeout() {
  const std::optional<int32_t> timeout = FindIntSetting(kName, "ChannelTimeoutMs");
  if (!timeout) return kDefaultTimeoutMs;
  // A value out of range is not clamped: 700000 gives the default of 30000, not 600000.
  if (*timeout < kMinTimeoutMs || *timeout > kMaxTimeoutMs) {
    LogAdd(nullptr, kId, kLogInfo, ERR_OK, kInfoTimeout,
           "Invalid configuration of channel timeout. Using default of %dms.", kDefaultTimeoutMs);
    return kDefaultTimeoutMs;
  }
  LogAdd(nullptr, kId, kLogInfo, ERR_OK, kInfoTimeout, "Setting custom channel timeout to %dms.",
         *timeout);
  return *timeout;
}

// A value that is configured is meant to stay, so it turns its adaptation off.
void ReadChannelSettings(channel::Setup* setup) {
  if (const auto window = FindIntSetting(kName, "WindowSize")) {
    // The clamp turns a configured 0 into 1, since a window of 0 would let no block out.
    setup->window = std::clamp<int32_t>(*window, 1, std::numeric_limits<uint16_t>::max());
    // The switch is shared, so it stops the adaptation for channels that already exist too, and
    // nothing turns it on again while the state lives.
    g_state->adapt_window = false;
  }
  if (const auto timeout = FindIntSetting(kName, "RetransmissionTimeout")) {
    setup->retransmission_ms = *timeout;
    g_state->adapt_timeout = false;
  }
  // A missing or negative setting becomes 0, which prints no lines.
  g_state->print_interval = std::max(IntSetting(kName, "RtoPrintInterval", -1), 0);
}

ResultCode SendPackage(Handle router, PeerAddress peer, ByteView package, bool queue_if_busy) {
  return RouterSend2(router, peer, kProtocolChannel, 0, kNormalPriority, package.data(),
                     static_cast<uint32_t>(package.size()), queue_if_busy ? 1 : 0);
}

// Sends one package at most. True when it did, and then the caller has to come again: a thread that
// found the step running has left its work to this one.
bool CheckSendBuffer(ChannelBuffer& channel) {
  // The package is built in this local room, so its bytes stay put during the router call, when
  // the lock is free and the channel may change.
  std::array<uint8_t, channel::kMaxPackageSize> room;
  LooseGuard guard(g_state->lock);
  const auto dispatch = channel.BeginDispatch(room, g_state->tuning(), SysTimeGetMs());
  // The router's lock comes before this one, so holding it during the send could deadlock with a
  // thread that comes from the router.
  guard.unlock();
  if (!dispatch) return false;

  PeerAddress peer = channel.peer();
  // peer() may answer a relative type. Only this copy is changed; the channel keeps its own.
  peer.type = PEER_ADDRESS_ABSOLUTE;
  const ResultCode sent = SendPackage(channel.router(), peer, dispatch->bytes, false);
  if (sent == ERR_MSGSIZE) {
    channel::Log(kLogInfo, "L4Base-CheckSendBuffer: Router refused package (ERR_MSGSIZE)");
  }
  // Each dispatch that was begun must be ended, also after a failure, or the channel would never
  // give out another package.
  guard.lock();
  channel.EndDispatch(*dispatch, sent);
  // A refusal answers false, so SendWhatIsDue stops instead of spinning on a busy router. RunCycle
  // tries again later.
  return sent == ERR_OK;
}

void SendWhatIsDue(ChannelBuffer& channel) {
  while (CheckSendBuffer(channel)) continue;
}

// Takes a block, acknowledge or keep-alive to its channel, hands on a message that it completes,
// and then sends what has become due.
void HandleL4Data(PeerAddress sender, ByteView bytes) {
  if (!channel::IsPackageType(bytes.front())) {
    LogAdd(nullptr, kId, kLogInfo, ERR_FAILED, 0, "L4Base-HandleL4Data: Unexpected package type %d",
           bytes.front());
    return;
  }
  const std::optional<channel::Package> package = channel::DecodePackage(bytes);
  // This side is the client, so packages that carry the client's own mark are dropped.
  if (!package || (package->flags & channel::PTF_CLIENT) != 0) return;
  ChannelBuffer* channel = nullptr;
  if (NetClientGetChannel(sender, package->channel_id, &channel) != ERR_OK) return;
  // The lookup has taken a reference. It is given back only after the last use of the channel
  // below, on every way out.
  const ScopeExit release([channel] { NetClientReleaseChannel(channel); });

  LooseGuard guard(g_state->lock);
  const auto message = channel->Receive(*package, g_state->tuning(), SysTimeGetMs());
  // The channel client is called without the lock. The message can still be read, as it stays
  // until the next one is started.
  guard.unlock();
  if (message) {
    NetClientMessageReceived(channel, message->data(), static_cast<uint32_t>(message->size()));
  }
  SendWhatIsDue(*channel);
}

ResultCode OnPacket(Handle router, uint32_t, PeerAddress sender, PeerAddress,
                    const uint8_t* payload, uint32_t length, uint8_t, uint16_t) {
  // Packets that are not for this layer are dropped quietly, and the router gets ERR_OK for them
  // as well.
  if (!g_state || length < kMinPackageSize || sender.type != PEER_ADDRESS_ABSOLUTE) return ERR_OK;
  const ByteView bytes = AsBytes(payload, length);
  // The first byte decides: below 0x80 is channel data, 0x80 to 0xBF a meta response, which must
  // have a matching checksum. Requests from 0xC0 on are ignored.
  if (bytes.front() < channel::kFirstMetaResponse) {
    HandleL4Data(sender, bytes);
  } else if (bytes.front() < channel::kFirstMetaRequest && channel::IsIntactMetaPackage(bytes)) {
    NetClientHandleMetaResponse(router, sender, payload, length);
  }
  return ERR_OK;
}

void CheckTimeout(ChannelBuffer* channel, void*) {
  LooseGuard guard(g_state->lock);
  const uint32_t last_activity = channel->last_activity();
  // Read under the lock and after last_activity, so it cannot be the older of the two; the
  // unsigned difference would then wrap and close a live channel. A wrap of the clock itself does
  // no harm: from 0xFFFFFF00 to 0x100 is 512 ms.
  const uint32_t now = SysTimeGetMs();
  guard.unlock();
  if (now - last_activity <= g_state->timeout_ms) return;
  LogAdd(nullptr, kId, kLogInfo, ERR_CHANNEL_TIMEOUT, 0,
         "Channel timeout (0x%x, 0x%x). Closing connection to (%s)\n", now, last_activity,
         AddressText(NodeAddress::FromPeer(channel->peer())).c_str());
  NetClientChannelError(channel, ERR_CHANNEL_TIMEOUT);
}

// Closes channels that have timed out, then sends in rounds of one package per channel, so that
// none starves the others.
void RunCycle() {
  NetClientForEachChannel(CheckTimeout, nullptr);
  const auto step = [](ChannelBuffer* channel, void* again) {
    if (CheckSendBuffer(*channel)) *static_cast<bool*>(again) = true;
  };
  const platform::Deadline deadline(kCyclicSendMs);
  bool again = false;
  do {
    again = false;
    // The time is checked only between rounds, so each channel gets its try at least once in a
    // cycle.
    NetClientForEachChannel(step, &again);
  } while (again && !deadline.passed());
}

ResultCode Start() {
  LogAdd(nullptr, kId, kLogInfo, ERR_OK, kInfoRole, " Running as network client");
  // Comes before the registration, because OnPacket drops whatever arrives while there is no
  // state.
  g_state.Create(ReadChannelTimeout());
  const ResultCode result = RouterRegisterProtocolHandler(kProtocolChannel, OnPacket);
  if (result != ERR_OK) {
    LogAdd(nullptr, kId, kLogError, result, 0, "L4Base: Could not register as protocol handler");
  }
  return result;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) return Start();
  if (hook == CH_EXIT2) g_state.Destroy();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(NetworkGetChBufferSize),   OBRINDA_FUNCTION(NetworkInitChannelBuffer2),
    OBRINDA_FUNCTION(NetworkInitChannelBuffer), OBRINDA_FUNCTION(NetworkSendMetaPkg),
    OBRINDA_FUNCTION(NetworkSendMessage),       OBRINDA_FUNCTION(NetworkGetStatus),
};
constexpr Component kCmpChannelMgr{.id = kId, .api = kApi, .hook = OnHook, .cycle = [] {
                                     // The cycle may run before Start or after CH_EXIT2.
                                     if (g_state) RunCycle();
                                   }};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpChannelMgr__Entry(ComponentInitRecord* record) {
  return Attach<kCmpChannelMgr>(record);
}

uint32_t NetworkGetChBufferSize(uint32_t message_size, uint16_t block_size, uint16_t* slot_count) {
  const channel::Layout layout = channel::LayoutForMessage(message_size, block_size);
  if (slot_count != nullptr) *slot_count = layout.slot_count;
  return channel::BufferSizeOf(layout);
}

uint32_t NetworkInitChannelBuffer2(void* buffer, Handle router, uint32_t buffer_size,
                                   uint16_t channel_id, PeerAddress peer, uint8_t flags,
                                   uint32_t max_message_size, uint16_t block_size) {
  // A null buffer passes this test and is refused below, without a line in the log.
  if (reinterpret_cast<Word>(buffer) % channel::kBufferAlignment != 0) {
    LogAdd(nullptr, kId, kLogError, ERR_OK, kInfoAlignment,
           "pChBuffer not aligned on a %u boundary. Refusing to create the channel.",
           channel::kBufferAlignment);
    return 0;
  }
  if (!g_state || buffer == nullptr || !channel::IsStorable(peer)) return 0;
  // The router fills in the block size here; without an answer there is nothing to divide the
  // buffer by.
  if (block_size == 0 && RouterGetMaxMessageSize(router, peer, &block_size) != ERR_OK) return 0;

  channel::Layout layout = channel::LayoutForBuffer(buffer_size, block_size);
  // Only the area is cut, not the slots. A buffer of 1000 bytes with blocks of 256 takes 812, and
  // a limit of 600 makes it 600. A limit of 0 is refused.
  layout.area_size = std::min(layout.area_size, max_message_size);
  if (layout.area_size == 0) return 0;
  channel::Setup setup{router, peer, channel_id, flags, block_size, layout};
  ReadChannelSettings(&setup);
  ChannelBuffer::Create(buffer, setup, SysTimeGetMs());
  return layout.area_size;
}

uint32_t NetworkInitChannelBuffer(void* buffer, Handle router, uint32_t buffer_size,
                                  uint16_t channel_id, PeerAddress peer, uint8_t flags,
                                  uint32_t max_message_size) {
  return NetworkInitChannelBuffer2(buffer, router, buffer_size, channel_id, peer, flags,
                                   max_message_size, 0);
}

ResultCode NetworkSendMetaPkg(Handle router, PeerAddress peer, void* package, uint32_t length) {
  if (package == nullptr) return ERR_PARAMETER;
  const ByteSpan bytes(static_cast<uint8_t*>(package), length);
  if (!channel::SealMetaPackage(bytes)) return ERR_PARAMETER;
  // May be queued, unlike a block, since nothing here would send it again.
  return SendPackage(router, peer, bytes, true);
}

ResultCode NetworkSendMessage(ChannelBuffer* channel, const void* message, uint32_t size) {
  if (!g_state) return ERR_NOT_INITIALISED;
  if (channel == nullptr || message == nullptr) return ERR_PARAMETER;
  LooseGuard guard(g_state->lock);
  const ResultCode result = channel->StartMessage(AsBytes(message, size));
  guard.unlock();
  // The result tells only whether the message was accepted. A package that the router refuses now
  // is left to RunCycle.
  if (result == ERR_OK) SendWhatIsDue(*channel);
  return result;
}

ResultCode NetworkGetStatus(ChannelBuffer* channel, uint16_t* state, uint8_t* shift, int32_t* done,
                            uint32_t* total) {
  if (!g_state) return ERR_NOT_INITIALISED;
  if (channel == nullptr) return ERR_PARAMETER;
  // One lock around the whole reading makes `done` and `total` belong to the same moment.
  const Guard guard(g_state->lock);
  const channel::Progress progress = channel->progress();
  if (state != nullptr) *state = progress.state;
  if (shift != nullptr) *shift = progress.shift;
  if (done != nullptr) *done = progress.done;
  if (total != nullptr) *total = progress.total;
  return ERR_OK;
}

void ShutChannel(ChannelBuffer* channel) {
  // The channel client closes the last channels after this component has gone.
  if (!g_state) return;
  // Waits for a thread that is reading the message under the lock; later ones find the channel
  // shut.
  const Guard guard(g_state->lock);
  channel->Shut();
}

}  // namespace obrinda
