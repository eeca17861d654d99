#include "components/cmpnameserviceclient/cmpnameserviceclient.h"

#include <vector>

#include "components/cm/component.h"
#include "components/cmplog/cmplog.h"
#include "components/cmpnameserviceclient/messages.h"
#include "components/cmprouter/cmprouter.h"
#include "components/systime/systime.h"
#include "platform/sync.h"

namespace obrinda {
namespace {

constexpr char kSourceName[] = "components/cmpnameserviceclient/cmpnameserviceclient";
constexpr size_t kMaxRequests = 8;
constexpr uint32_t kRequestLifeMs = 10000;
constexpr NodeAddress kAllNodes{};

enum class RequestType : uint32_t { kByName, kByAddress, kAll };

struct NSRequestEntry {
  RequestType type;
  void* context;
  NSResolveCallback callback;
  uint32_t id = 0;
  uint32_t time_ms = 0;
  // The time-out waits for these, since its call may free the context.
  int running_calls = 0;
};

struct State {
  State() { requests.reserve(kMaxRequests); }

  NSRequestEntry* Find(uint32_t id) {
    const auto found = std::ranges::find(requests, id, &NSRequestEntry::id);
    return found != requests.end() ? &*found : nullptr;
  }

  NSRequestEntry Take(NSRequestEntry& entry) {
    const NSRequestEntry taken = std::exchange(entry, requests.back());
    requests.pop_back();
    return taken;
  }

  std::vector<NSRequestEntry> requests;
  uint32_t next_id = SysTimeGetMs();
};

// Guards the state and its being there. Comes after the router's; never held in a callback.
constinit platform::Lock g_lock;
constinit ComponentState<State> g_state;

ResultCode Request(NSRequestEntry entry, const NodeAddress& receiver,
                   std::optional<std::u16string_view> name = std::nullopt) {
  if (entry.callback == nullptr) return ERR_PARAMETER;
  Handle router = kInvalidHandle;
  uint16_t room = 0;
  if (RouterGetInstanceByName(nullptr, &router) != ERR_OK ||
      RouterGetMaxMessageSizeByAddressLength(router, kMaxAddressWords, &room) != ERR_OK) {
    return ERR_FAILED;
  }
  std::array<uint8_t, kMaxPacketSize> buffer;
  ByteWriter out(ByteSpan(buffer).first(room));
  {
    const Guard guard(g_lock);
    if (!g_state) return ERR_FAILED;
    nameservice::EncodeRequest({g_state->next_id, name}, out);
    if (!out.ok()) return ERR_FAILED;
    if (g_state->requests.size() == kMaxRequests) return ERR_NO_FREE_ENTRY;
    entry.id = g_state->next_id++;
    entry.time_ms = SysTimeGetMs();
    g_state->requests.push_back(entry);
  }
  return RouterSend2(router, receiver.AsPeer(), kProtocolNameRequest, 0, kNormalPriority,
                     buffer.data(), static_cast<uint32_t>(out.size()), true);
}

// The request that a reply is to be handed to. EndCall follows the call.
std::optional<NSRequestEntry> BeginCall(uint32_t id) {
  LooseGuard guard(g_lock);
  NSRequestEntry* entry = g_state ? g_state->Find(id) : nullptr;
  if (entry == nullptr) return std::nullopt;
  const RequestType type = entry->type;
  switch (type) {
    case RequestType::kByName:
    case RequestType::kAll:
      ++entry->running_calls;
      return *entry;
    case RequestType::kByAddress:
      return g_state->Take(*entry);
  }
  guard.unlock();
  LogAdd(nullptr, ComponentId::kCmpNameServiceClient, kLogWarning, ERR_OK, 0,
         "Unhandled request type %d in %s(%d)\n", static_cast<int>(type), kSourceName, __LINE__);
  return std::nullopt;
}

void EndCall(uint32_t id) {
  const Guard guard(g_lock);
  if (NSRequestEntry* entry = g_state ? g_state->Find(id) : nullptr) --entry->running_calls;
}

ResultCode HandleReply(Handle, uint32_t protocol, PeerAddress sender, PeerAddress,
                       const uint8_t* payload, uint32_t size, uint8_t, uint16_t) {
  if (protocol != kProtocolNameReply) return ERR_PARAMETER;
  if (!g_state) return ERR_FAILED;
  const NodeAddress node = NodeAddress::FromPeer(sender);
  const auto reply = nameservice::DecodeReply({payload, size}, node);
  if (!reply) return ERR_FAILED;
  const auto request = BeginCall(reply->request_id);
  if (!request) return ERR_OK;
  const ScopeExit end([&] { EndCall(request->id); });
  request->callback(ERR_OK, node, reply->info(), reply->version, request->context,
                    request->type == RequestType::kByAddress);
  return ERR_OK;
}

std::optional<NSRequestEntry> TakeExpired() {
  const Guard guard(g_lock);
  if (!g_state) return std::nullopt;
  for (NSRequestEntry& entry : g_state->requests) {
    if (entry.running_calls == 0 && MsSince(entry.time_ms) > kRequestLifeMs) {
      return g_state->Take(entry);
    }
  }
  return std::nullopt;
}

void OnCycle() {
  if (const auto expired = TakeExpired()) {
    expired->callback(ERR_TIMEOUT, {}, nullptr, 0, expired->context, true);
  }
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  switch (hook) {
    case CH_INIT: {
      const Guard guard(g_lock);
      g_state.Create();
      return ERR_OK;
    }
    case CH_INIT3:
      return RouterRegisterProtocolHandler(kProtocolNameReply, HandleReply);
    case CH_EXIT: {
      const Guard guard(g_lock);
      g_state.Destroy();
      return ERR_OK;
    }
    default:
      return ERR_OK;
  }
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(NSResolveName),
    OBRINDA_FUNCTION(NSResolveAddress),
    OBRINDA_FUNCTION(NSResolveAll),
    OBRINDA_FUNCTION(NSResolveAll2),
};
constexpr Component kCmpNameServiceClient{
    .id = ComponentId::kCmpNameServiceClient, .api = kApi, .hook = OnHook, .cycle = OnCycle};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpNameServiceClient__Entry(ComponentInitRecord* record) {
  return Attach<kCmpNameServiceClient>(record);
}

ResultCode NSResolveName(const char16_t* name, void* context, NSResolveCallback callback) {
  if (name == nullptr) return ERR_PARAMETER;
  return Request({RequestType::kByName, context, callback}, kAllNodes, name);
}

ResultCode NSResolveAddress(NodeAddress address, void* context, NSResolveCallback callback) {
  return Request({RequestType::kByAddress, context, callback}, address);
}

ResultCode NSResolveAll(void* context, NSResolveCallback callback) {
  return Request({RequestType::kAll, context, callback}, kAllNodes);
}

ResultCode NSResolveAll2(void* context, NSResolveCallback callback) {
  return NSResolveAll(context, callback);
}

}  // namespace obrinda
