// The gateway client's exported functions, and its component.
#include <algorithm>
#include <new>

#include "components/cm/component.h"
#include "components/cmpgwclient/client.h"
#include "components/cmpgwclient/cmpgwclient.h"
#include "components/cmpgwclient/failure.h"

namespace obrinda {
namespace gw {
namespace {

constexpr uint16_t kInterfaceMajor = 1;
constexpr uint16_t kInterfaceMinor = 7;

template <typename T>
void Give(T* out, std::type_identity_t<T> value) {
  if (out != nullptr) *out = value;
}

// The body of a Begin function.
template <typename Body>
ResultCode Catching(Body body, const char* heading = "UNHANDLED EXCEPTION:") {
  try {
    return body();
  } catch (const cMemoryException&) {
    return ERR_EXHAUSTED;
  } catch (const std::bad_alloc&) {
    return ERR_EXHAUSTED;
  } catch (const cResultException& failure) {
    return failure.result();
  } catch (const cException&) {
    return ERR_PARAMETER;
  } catch (const std::exception&) {
    return LogUnexpected(heading, __LINE__);
  }
}

// A request whose caller waits for it lies on that caller's stack, and costs no allocation.
RequestPtr Borrow(cRequest& request) { return {RequestPtr(), &request}; }

ResultCode Run(cRequest& request, GWConnectionId connection) {
  Client::Get().Begin(Borrow(request), connection, nullptr);
  return Client::Get().Await(request);
}

template <typename Request, typename... Args>
ResultCode Start(GWConnectionId connection, GWClientAsyncInfo* async, const Args&... args) {
  if (async == nullptr) return ERR_PARAMETER;
  Client::Get().Begin(std::make_shared<Request>(args...), connection, async);
  return ERR_PENDING;
}

// Null when the record names no request of this kind.
template <typename Request>
std::shared_ptr<Request> AwaitDone(const GWClientAsyncInfo* async) {
  auto request = std::dynamic_pointer_cast<Request>(Client::Get().Find(async));
  if (request) Client::Get().AwaitDone(*request);
  return request;
}

// Only one caller gets the result.
ResultCode Collect(cRequest& request) {
  return Client::Get().Remove(request) ? request.result : ERR_FAILED;
}

template <typename Request>
ResultCode End(const GWClientAsyncInfo* async) {
  const auto request = AwaitDone<Request>(async);
  return request ? Collect(*request) : ERR_PARAMETER;
}

template <typename Callback, typename... Leading>
int32_t Enumerate(Callback callback, Leading... leading) {
  const auto drivers = Client::Get().Drivers();
  const int32_t count = std::ranges::find(drivers, nullptr) - drivers.begin();
  for (int32_t index = 0; index < count && callback != nullptr; ++index) {
    const cCommDriver& driver = *drivers[index];
    const CommDriverParamList params{static_cast<uint32_t>(driver.params.size()),
                                     driver.params.data()};
    callback(leading..., index, driver.guid.data(), driver.name.c_str(), &params,
             index + 1 == count, driver.driver_word);
  }
  return count;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT_COMM) Client::Get().Open();
  if (hook == CH_EXIT_COMM) Client::Get().CloseAllConnections();
  if (hook == CH_EXIT) Client::Get().Clear();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(GWClientGetInterfaceVersion),
    OBRINDA_FUNCTION(GWClientEnumCommDrivers),
    OBRINDA_FUNCTION(GWClientEnumCommDrivers2),
    OBRINDA_FUNCTION(GWClientBeginConnectToGateway),
    OBRINDA_FUNCTION(GWClientEndConnectToGateway),
    OBRINDA_FUNCTION(GWClientDisconnectFromGateway),
    OBRINDA_FUNCTION(GWClientBeginIncrementalResolveAllNodes),
    OBRINDA_FUNCTION(GWClientBeginIncrementalResolveAllNodes2),
    OBRINDA_FUNCTION(GWClientEndIncrementalResolveAllNodes),
    OBRINDA_FUNCTION(GWClientBeginIncrementalResolveName),
    OBRINDA_FUNCTION(GWClientEndIncrementalResolveName),
    OBRINDA_FUNCTION(GWClientBeginSendRequest),
    OBRINDA_FUNCTION(GWClientEndSendRequest),
    OBRINDA_FUNCTION(GWClientBeginOpenChannel),
    OBRINDA_FUNCTION(GWClientBeginOpenChannel2),
    OBRINDA_FUNCTION(GWClientEndOpenChannel),
    OBRINDA_FUNCTION(GWClientBeginCloseChannel),
    OBRINDA_FUNCTION(GWClientEndCloseChannel),
    OBRINDA_FUNCTION(GWClientRegisterCommDrv),
    OBRINDA_FUNCTION(GWClientConnectionReady),
};
constexpr Component kCmpGwClient{.id = ComponentId::kCmpGwClient,
                                 .api = kApi,
                                 .hook = OnHook,
                                 .cycle = [] { Client::Get().PollConnections(); },
                                 .on_entry = [] { Client::Get().Clear(); }};

}  // namespace

ResultCode BeginConnect(uint32_t patience_ms, uint32_t driver_index, CommDriverParamValues values,
                        GWConnectionId* connection, GWClientAsyncInfo* async) {
  return Catching([&]() -> ResultCode {
    Client& client = Client::Get();
    const Client::Target target{driver_index, values, patience_ms};
    if (async != nullptr) {
      client.BeginConnect(std::make_shared<cConnectRequest>(), target, connection, async);
      return ERR_PENDING;
    }
    if (connection == nullptr) return ERR_PARAMETER;
    cConnectRequest request;
    client.BeginConnect(Borrow(request), target, nullptr, nullptr);
    if (client.Await(request) == ERR_OK) *connection = request.connection;
    return request.result;
  });
}

void SetPatience(GWConnectionId connection, uint32_t patience_ms) {
  Client::Get().SetPatience(connection, patience_ms);
}

bool RefusesWaitsHere() { return Client::HeldByThisThread(); }

void Withdraw(const GWClientAsyncInfo& async) {
  if (const RequestPtr request = Client::Get().Find(&async)) Client::Get().Remove(*request);
}

extern "C" {

OBRINDA_API ResultCode CmpGwClient__Entry(ComponentInitRecord* record) {
  return Attach<kCmpGwClient>(record);
}

OBRINDA_API ResultCode GetInterfaceVersion(uint16_t* major, uint16_t* minor) {
  Give(major, kInterfaceMajor);
  Give(minor, kInterfaceMinor);
  return ERR_OK;
}

OBRINDA_API int32_t EnumCommDrivers(GWCommDriverCallback callback) { return Enumerate(callback); }

OBRINDA_API int32_t EnumCommDrivers2(GWCommDriverCallback2 callback, uintptr_t user_value) {
  return Enumerate(callback, user_value);
}

OBRINDA_API ResultCode BeginConnectToGateway(uint32_t driver_index, uint32_t value_count,
                                             const CommDriverParamValue* values,
                                             GWConnectionId* connection, GWClientAsyncInfo* async) {
  return BeginConnect(platform::kForever, driver_index, {value_count, values},
                      async == nullptr ? connection : nullptr, async);
}

OBRINDA_API ResultCode EndConnectToGateway(const GWClientAsyncInfo* async,
                                           GWConnectionId* connection) {
  const RequestPtr request = AwaitDone<cRequest>(async);
  if (!request) return ERR_PARAMETER;
  const ResultCode result = Collect(*request);
  if (result == ERR_OK) Give(connection, request->connection);
  return result;
}

OBRINDA_API ResultCode DisconnectFromGateway(GWConnectionId connection) {
  return Client::Get().Disconnect(connection);
}

OBRINDA_API ResultCode BeginIncrementalResolveAllNodes(GWConnectionId connection, uintptr_t context,
                                                       GWNodeInfoCallback callback,
                                                       GWClientAsyncInfo* async) {
  const NodeListener listener{.context = context, .callback = callback};
  return Catching([&] { return Start<cResolveAllRequest>(connection, async, listener); },
                  "*EXCEPTION* UNHANDLED:");
}

OBRINDA_API ResultCode BeginIncrementalResolveAllNodes2(GWConnectionId connection,
                                                        uintptr_t context,
                                                        GWNodeInfoCallback2 callback,
                                                        GWClientAsyncInfo* async) {
  const NodeListener listener{.context = context, .callback2 = callback};
  return Catching([&] { return Start<cResolveAllRequest>(connection, async, listener); });
}

OBRINDA_API ResultCode EndIncrementalResolveAllNodes(const GWClientAsyncInfo* async) {
  return End<cResolveAllRequest>(async);
}

OBRINDA_API ResultCode BeginIncrementalResolveName(const char16_t* node_name,
                                                   GWConnectionId connection, uintptr_t context,
                                                   GWNodeInfoCallback callback,
                                                   GWClientAsyncInfo* async) {
  const NodeListener listener{.context = context, .callback = callback};
  return Catching(
      [&] { return Start<cResolveNameRequest>(connection, async, node_name, listener); });
}

OBRINDA_API ResultCode EndIncrementalResolveName(const GWClientAsyncInfo* async) {
  return End<cResolveNameRequest>(async);
}

OBRINDA_API ResultCode BeginOpenChannel2(GWConnectionId connection, PeerAddress address,
                                         GWChannelParams params, GWChannelId* channel,
                                         uint32_t* buffer_size, uint8_t* motorola,
                                         GWClientAsyncInfo* async) {
  return Catching([&] {
    if (async != nullptr) return Start<cOpenChannelRequest>(connection, async, address, params);
    cOpenChannelRequest request(address, params);
    Run(request, connection);
    return request.HandOut(channel, buffer_size, motorola);
  });
}

OBRINDA_API ResultCode BeginOpenChannel(GWConnectionId connection, const uint16_t* address,
                                        uint16_t word_count, GWChannelParams params,
                                        GWChannelId* channel, uint32_t* buffer_size,
                                        uint8_t* motorola, GWClientAsyncInfo* async) {
  return BeginOpenChannel2(connection, {PEER_ADDRESS_ABSOLUTE, 0, word_count, address}, params,
                           channel, buffer_size, motorola, async);
}

OBRINDA_API ResultCode EndOpenChannel(const GWClientAsyncInfo* async, GWChannelId* channel,
                                      uint32_t* buffer_size, uint8_t* motorola) {
  const auto request = AwaitDone<cOpenChannelRequest>(async);
  if (!request) return ERR_PARAMETER;
  const ResultCode result = Collect(*request);
  return result == ERR_OK ? request->HandOut(channel, buffer_size, motorola) : result;
}

OBRINDA_API ResultCode BeginCloseChannel(GWConnectionId connection, GWChannelId channel,
                                         GWClientAsyncInfo* async) {
  return Catching([&] {
    if (async != nullptr) return Start<cCloseChannelRequest>(connection, async, channel);
    cCloseChannelRequest request(channel);
    return Run(request, connection);
  });
}

OBRINDA_API ResultCode EndCloseChannel(const GWClientAsyncInfo* async) {
  return End<cCloseChannelRequest>(async);
}

OBRINDA_API ResultCode BeginSendRequest(GWConnectionId connection, GWChannelId channel,
                                        const void* data, uint32_t size, GWReplyBuffer* reply,
                                        GWClientAsyncInfo* async) {
  if (size > (data != nullptr ? kMaxPayloadSize : 0)) return ERR_PARAMETER;
  return Catching([&]() -> ResultCode {
    const ByteView bytes = AsBytes(data, size);
    if (async != nullptr) return Start<cSendRequest>(connection, async, channel, bytes);
    if (reply == nullptr) return ERR_PARAMETER;
    cSendRequest request(channel, bytes, reply);
    return Run(request, connection);
  });
}

OBRINDA_API ResultCode EndSendRequest(const GWClientAsyncInfo* async, GWReplyBuffer* reply) {
  const auto request = reply != nullptr ? AwaitDone<cSendRequest>(async) : nullptr;
  if (!request) return ERR_PARAMETER;
  if (request->result == ERR_OK && request->HandOut(reply) != ERR_OK) return ERR_BUFFER_SIZE;
  return Collect(*request);
}

OBRINDA_API ResultCode GetRequestStatus(const GWClientAsyncInfo* async, uint16_t* status,
                                        uint8_t* scale, uint32_t* done, uint32_t* total) {
  const std::optional<GWRequestStatus> found = Client::Get().Status(async);
  const GWRequestStatus shown = found.value_or(GWRequestStatus{.status = 0});
  Give(status, shown.status);
  Give(done, shown.done);
  Give(total, shown.total);
  if (found) Give(scale, shown.scale);
  return found ? ERR_OK : ERR_PARAMETER;
}

}  // extern "C"
}  // namespace gw

ResultCode GWClientEnumCommDrivers(GWCommDriverCallback callback) {
  EnumCommDrivers(callback);
  return ERR_OK;
}

ResultCode GWClientEnumCommDrivers2(GWCommDriverCallback2 callback, Word user_value) {
  EnumCommDrivers2(callback, user_value);
  return ERR_OK;
}

ResultCode GWClientRegisterCommDrv(const CommDriverOps* ops, const CommDriverInfo* info,
                                   uint32_t* index) {
  if (ops == nullptr || info == nullptr || info->name == nullptr) return ERR_FAILED;
  if (info->param_count != 0 && info->params == nullptr) return ERR_FAILED;
  const auto add = [&] {
    const auto place = gw::Client::Get().Register(
        {*ops, info->guid, info->name, std::vector(info->params, info->params + info->param_count),
         info->driver_word});
    if (!place) {
      gw::LogError("GWCLIENT: Cannot register more then %zu communication drivers",
                   gw::Client::kMaxDrivers);
      return ERR_FAILED;
    }
    gw::Give(index, *place);
    return ERR_OK;
  };
  return gw::Catching(add, "*EXCEPTION*: Unexpected exception!") == ERR_OK ? ERR_OK : ERR_FAILED;
}

ResultCode GWClientConnectionReady(uint32_t driver_index, Word connection, uint32_t readiness) {
  gw::Client::Get().ConnectionReady(driver_index, connection, readiness);
  return ERR_OK;
}

}  // namespace obrinda
