#include "components/cmpgwclientcommdrvtcp/cmpgwclientcommdrvtcp.h"

#include <limits>

#include "components/cm/component.h"
#include "components/cmpgwclientcommdrvtcp/connector.h"
#include "components/cmpgwclientcommdrvtcp/log.h"
#include "components/cmpgwclientcommdrvtcp/watcher.h"
#include "components/cmpsettings/cmpsettings.h"
#include "support/byte_order.h"

namespace obrinda::gwtcp {
namespace {

// {1A8061B1-CBEF-4374-910E-34758A8B914C}
constexpr std::array<uint8_t, 16> kGuid{0xB1, 0x61, 0x80, 0x1A, 0xEF, 0xCB, 0x74, 0x43,
                                        0x91, 0x0E, 0x34, 0x75, 0x8A, 0x8B, 0x91, 0x4C};
constexpr uint32_t kDriverWord = 5;
constexpr uint16_t kDefaultPort = 1217;

enum ParamId : uint32_t { kParamAddress = 0, kParamPort = 1 };

struct State {
  uint32_t driver_index = 0;
  Connector connector;
  Watcher watcher;
};

constinit ComponentState<State> g_state;
// Apart from the state, since the client hands out its address for longer than that lives.
constinit uint16_t g_default_port = kDefaultPort;

Handle SocketOf(Word connection) { return reinterpret_cast<Handle>(connection); }

int32_t ChunkSize(uint32_t size) {
  return std::min<uint32_t>(size, std::numeric_limits<int32_t>::max());
}

// Null unless one of the values is that parameter, with its proper type.
const void* FindValue(const CommDriverParamValues& given, ParamId id, uint32_t type) {
  for (const CommDriverParamValue& value : std::span(given.values, given.count)) {
    if (value.id == id && value.type == type) return value.value;
  }
  return nullptr;
}

ResultCode EndConnect(const GWClientAsyncInfo* completion, Word* connection) {
  if (completion == nullptr || connection == nullptr) return ERR_PARAMETER;
  Socket socket;
  const ResultCode result = g_state->connector.End(completion->request_id, &socket);
  if (result == ERR_OK) *connection = reinterpret_cast<Word>(socket.Release());
  return result;
}

ResultCode BeginConnect(const CommDriverParamValues* values, Word* connection,
                        GWClientAsyncInfo* completion) {
  if (values == nullptr || values->count != 2 || values->values == nullptr) return ERR_PARAMETER;
  const void* host = FindValue(*values, kParamAddress, COMM_DRIVER_PARAM_TEXT);
  const void* port = FindValue(*values, kParamPort, COMM_DRIVER_PARAM_U16);
  if (host == nullptr || port == nullptr) return ERR_PARAMETER;
  if (completion == nullptr && connection == nullptr) return ERR_PARAMETER;

  GWClientAsyncInfo own{};
  const ResultCode result = CatchingExhaustion(ERR_EXHAUSTED, [&] {
    return g_state->connector.Begin(static_cast<const char*>(host),
                                    Load<uint16_t>(port, kHostOrder),
                                    completion != nullptr ? completion : &own);
  });
  return result == ERR_PENDING && completion == nullptr ? EndConnect(&own, connection) : result;
}

// Does nothing to a socket that was found gone and closed then: its handle is never used again.
ResultCode CommDrvClose(Word connection) {
  g_state->watcher.Forget(SocketOf(connection));
  SysSockClose(SocketOf(connection));
  return ERR_OK;
}

// What a send or receive came to; ERR_PENDING when it would block.
ResultCode Conclude(Word connection, ResultCode result, bool whole, CommReadiness readiness) {
  switch (result) {
    case ERR_OK:
    case ERR_SOCK_WOULD_BLOCK:
      if (!whole) g_state->watcher.Watch(SocketOf(connection), readiness);
      return result == ERR_OK ? ERR_OK : ERR_PENDING;
    case ERR_SOCK_NOT_A_SOCKET:
    case ERR_SOCK_NOT_CONNECTED:
    case ERR_SOCK_SHUT_DOWN:
    case ERR_SOCK_CLOSED:
      CommDrvClose(connection);
      return ERR_CONNECTION_CLOSED;
    default:
      return ERR_FAILED;
  }
}

ResultCode CommDrvSend(Word connection, const void* data, uint32_t size, uint32_t* sent) {
  ResultCode result = ERR_OK;
  const int32_t count = SysSockSend(SocketOf(connection), data, ChunkSize(size), 0, &result);
  *sent = result == ERR_OK ? count : 0;
  result = Conclude(connection, result, *sent == size, kReadyToSend);
  return result == ERR_PENDING ? ERR_OK : result;
}

ResultCode CommDrvReceive(Word connection, CommDriverBuffer* buffer, uint32_t size) {
  // Until the select thread reports it, the socket has nothing: the cyclic poll of an idle
  // connection then costs no system call.
  if (g_state->watcher.Awaits(SocketOf(connection), kReadyToReceive)) {
    buffer->received = 0;
    return ERR_PENDING;
  }
  ResultCode result = ERR_OK;
  const int32_t count =
      SysSockRecv(SocketOf(connection), buffer->data, ChunkSize(size), 0, &result);
  buffer->received = result == ERR_OK ? count : 0;
  return Conclude(connection, result, buffer->received == size, kReadyToReceive);
}

uint16_t ReadDefaultPort() {
  const int32_t port = IntSetting(kName, "DefaultPort", kDefaultPort);
  if (std::in_range<uint16_t>(port)) return port;
  LogError(ERR_PARAMETER, "Invalid port number %d in config file. Using default port.", port);
  return kDefaultPort;
}

void Register(State& state) {
  g_default_port = ReadDefaultPort();
  const CommDriverParam params[] = {
      {u"IP-Address", kParamAddress, COMM_DRIVER_PARAM_TEXT, "localhost"},
      {u"Port", kParamPort, COMM_DRIVER_PARAM_U16, &g_default_port},
  };
  const CommDriverInfo info{.guid = kGuid,
                            .name = u"TCP/IP",
                            .param_count = std::size(params),
                            .params = params,
                            .driver_word = kDriverWord};
  const ResultCode result = GWClientRegisterCommDrv(&kOps, &info, &state.driver_index);
  if (result != ERR_OK) {
    LogError(result, "GWClientCommDrvTCP: Failed to register with the gwclient");
  }
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) Register(g_state.Create());
  if (!g_state) return ERR_OK;
  if (hook == CH_INIT3) g_state->watcher.Start(g_state->driver_index);
  if (hook == CH_EXIT3) {
    // Their threads reach the state through the client until they are joined.
    g_state->watcher.Stop();
    g_state->connector.Stop();
    g_state.Destroy();
  }
  return ERR_OK;
}

constexpr Component kCmpGwClientCommDrvTcp{
    .id = ComponentId::kCmpGwClientCommDrvTcp, .hook = OnHook, .cycle = [] {
      if (g_state) g_state->connector.Advance();
    }};

}  // namespace

constinit const CommDriverOps kOps{BeginConnect, EndConnect, CommDrvSend, CommDrvReceive,
                                   CommDrvClose};

extern "C" OBRINDA_API ResultCode CmpGwClientCommDrvTcp__Entry(ComponentInitRecord* record) {
  return Attach<kCmpGwClientCommDrvTcp>(record);
}

}  // namespace obrinda::gwtcp
