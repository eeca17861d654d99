#include "components/cmprouter/cmprouter.h"

#include "components/cm/cmutl.h"
#include "components/cm/component.h"
#include "components/cmprouter/router.h"
#include "platform/sync.h"

namespace obrinda {
namespace {

using router::Router;
using router::RouterInstance;

constexpr uint32_t kWrapperVersion = 0x03020000;

// Guards the router and its being there. Comes before the locks of the protocols and block drivers.
constinit platform::Lock g_lock;
// There from the entry on, since drivers and protocols may register before CH_INIT.
constinit ComponentState<Router> g_router;

template <typename Call>
ResultCode WithRouter(ResultCode without, Call call) {
  const Guard guard(g_lock);
  if (!g_router) return without;
  return CatchingExhaustion(ERR_EXHAUSTED, [&]() -> ResultCode { return call(*g_router); });
}

template <typename Call>
ResultCode WithInstance(Handle handle, Call call) {
  return WithRouter(ERR_PARAMETER, [&](Router& router) -> ResultCode {
    for (RouterInstance& instance : router.instances()) {
      if (&instance == handle) return call(instance);
    }
    return ERR_PARAMETER;
  });
}

ResultCode GetAddress(Handle handle, NodeAddress RouterInstance::*which, NodeAddress* address) {
  if (address == nullptr) return ERR_PARAMETER;
  *address = {};
  return WithInstance(handle, [&](const RouterInstance& instance) {
    *address = instance.*which;
    return ERR_OK;
  });
}

ResultCode PayloadRoom(uint64_t address_words, uint16_t* size) {
  const uint64_t offset = router::PayloadOffset(address_words);
  if (offset >= kMaxPacketSize) return ERR_MSGSIZE;
  *size = static_cast<uint16_t>(kMaxPacketSize - offset);
  return ERR_OK;
}

void OnEntry() {
  const Guard guard(g_lock);
  CatchingExhaustion(nullptr, [] { return &g_router.Create(); });
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  // The other hooks may come from anyone, under any lock.
  if (hook != CH_INIT && hook != CH_INIT_TASKS && hook != CH_EXIT) {
    return ERR_OK;
  }
  const Guard guard(g_lock);
  if (!g_router) return hook == CH_INIT ? ERR_NO_MEMORY : ERR_OK;
  if (hook == CH_INIT) g_router->Configure();
  if (hook == CH_INIT_TASKS) g_router->Start();
  if (hook == CH_EXIT) g_router.Destroy();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<RouterGetInstanceByName>("routergetinstancebyname", 0, kWrapperVersion),
    Wrapper<RouterGetName>("routergetname", 0, kWrapperVersion),
    Wrapper<RouterGetHostAddress>("routergethostaddress", 0, kWrapperVersion),
    Wrapper<RouterGetParentAddress>("routergetparentaddress", 0, kWrapperVersion),
    OBRINDA_FUNCTION(RouterRegisterNetworkInterface),
    OBRINDA_FUNCTION(RouterRegisterOnDemandNWInterface),
    OBRINDA_FUNCTION(RouterUnregisterNetworkInterface),
    OBRINDA_FUNCTION(RouterHandleData),
    OBRINDA_FUNCTION(RouterRegisterProtocolHandler),
    OBRINDA_FUNCTION(RouterSend2),
    OBRINDA_FUNCTION(RouterSend),
    OBRINDA_FUNCTION(RouterGetInstanceByName),
    OBRINDA_FUNCTION(RouterGetName),
    OBRINDA_FUNCTION(RouterGetHostAddress),
    OBRINDA_FUNCTION(RouterGetParentAddress),
    OBRINDA_FUNCTION(RouterGetMaxMessageSize),
    OBRINDA_FUNCTION(RouterGetMaxMessageSizeByAddressLength),
    OBRINDA_FUNCTION(RouterGetMaxAddressSize),
};
void OnCycle() {
  const Guard guard(g_lock);
  if (g_router) g_router->Cycle();
}

constexpr Component kCmpRouter{.id = ComponentId::kCmpRouter,
                               .api = kApi,
                               .hook = OnHook,
                               .cycle = OnCycle,
                               .on_entry = OnEntry};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpRouter__Entry(ComponentInitRecord* record) {
  return Attach<kCmpRouter>(record);
}

ResultCode RouterRegisterNetworkInterface(const NetworkInterfaceInfo* info, uint32_t* handle) {
  const OnDemandParameter none{};
  return RouterRegisterOnDemandNWInterface(info, &none, handle);
}

ResultCode RouterRegisterOnDemandNWInterface(const NetworkInterfaceInfo* info,
                                             const OnDemandParameter* parameter, uint32_t* handle) {
  if (info == nullptr || info->send == nullptr || parameter == nullptr || handle == nullptr) {
    return ERR_PARAMETER;
  }
  return WithRouter(ERR_FAILED,
                    [&](Router& router) { return router.AddInterface(*info, *parameter, handle); });
}

ResultCode RouterUnregisterNetworkInterface(uint32_t handle) {
  return WithRouter(ERR_PARAMETER, [&](Router& router) { return router.RemoveInterface(handle); });
}

ResultCode RouterHandleData(uint32_t handle, NetworkAddress sender, uint8_t* packet,
                            uint32_t size) {
  if (packet == nullptr || sender.length > sender.bytes.size()) return ERR_OK;
  WithRouter(ERR_OK, [&](Router& router) {
    router.Receive(handle, sender, {packet, size});
    return ERR_OK;
  });
  return ERR_OK;
}

ResultCode RouterRegisterProtocolHandler(uint32_t protocol, RouterProtocolHandler handler) {
  if (handler == nullptr) return ERR_PARAMETER;
  return WithRouter(ERR_FAILED,
                    [&](Router& router) { return router.AddHandler(protocol, handler); });
}

ResultCode RouterSend2(Handle instance, PeerAddress receiver, uint8_t protocol, uint8_t tag,
                       uint8_t priority, const void* payload, uint32_t size,
                       int32_t queue_if_busy) {
  if ((receiver.words == nullptr && receiver.word_count != 0) ||
      (payload == nullptr && size != 0)) {
    return ERR_PARAMETER;
  }
  return WithInstance(instance, [&](RouterInstance& from) {
    return g_router->Send(from, receiver, {.priority = priority, .protocol = protocol, .tag = tag},
                          AsBytes(payload, size), queue_if_busy != 0);
  });
}

ResultCode RouterSend(Handle instance, PeerAddress receiver, uint8_t protocol, uint8_t tag,
                      uint8_t priority, const void* payload, uint32_t size) {
  return RouterSend2(instance, receiver, protocol, tag, priority, payload, size, 0);
}

ResultCode RouterGetInstanceByName(const char* name, Handle* instance) {
  if (instance == nullptr) return ERR_PARAMETER;
  *instance = kInvalidHandle;
  return WithRouter(ERR_FAILED, [&](Router& router) {
    for (RouterInstance& candidate : router.instances()) {
      if (name != nullptr && candidate.name != name) continue;
      *instance = &candidate;
      return ERR_OK;
    }
    return ERR_FAILED;
  });
}

ResultCode RouterGetName(Handle instance, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return ERR_PARAMETER;
  std::fill_n(buffer, size, '\0');
  return WithInstance(instance, [&](const RouterInstance& named) {
    return CMUtlSafeStrCpy(buffer, size, named.name.c_str());
  });
}

ResultCode RouterGetHostAddress(Handle instance, NodeAddress* address) {
  return GetAddress(instance, &RouterInstance::address, address);
}

ResultCode RouterGetParentAddress(Handle instance, NodeAddress* address) {
  return GetAddress(instance, &RouterInstance::parent, address);
}

ResultCode RouterGetMaxMessageSize(Handle instance, PeerAddress receiver, uint16_t* size) {
  if (size == nullptr) return ERR_PARAMETER;
  *size = 0;
  return WithInstance(instance, [&](const RouterInstance& from) -> ResultCode {
    const uint64_t receiver_words = receiver.word_count;
    if (receiver.type != PEER_ADDRESS_RELATIVE) {
      return PayloadRoom(receiver_words + from.address.word_count, size);
    }
    if (!router::IsLevelInRange(from, receiver.level)) return ERR_PARAMETER;
    const uint32_t climbed = -receiver.level;
    if (receiver_words + from.address.word_count - climbed > kMaxAddressWords) return ERR_MSGSIZE;
    return PayloadRoom(receiver_words + climbed, size);
  });
}

ResultCode RouterGetMaxMessageSizeByAddressLength(Handle instance, uint16_t address_words,
                                                  uint16_t* size) {
  if (size == nullptr) return ERR_PARAMETER;
  *size = 0;
  return WithInstance(instance,
                      [&](const RouterInstance&) { return PayloadRoom(address_words, size); });
}

ResultCode RouterGetMaxAddressSize(Handle instance, PeerAddress receiver, uint8_t* size) {
  if (size == nullptr) return ERR_PARAMETER;
  *size = 0;
  return WithInstance(instance, [&](const RouterInstance& from) {
    *size = static_cast<uint8_t>(from.address.word_count + receiver.word_count);
    return *size < 2 ? ERR_FAILED : ERR_OK;
  });
}

}  // namespace obrinda
