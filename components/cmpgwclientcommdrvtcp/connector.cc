#include "components/cmpgwclientcommdrvtcp/connector.h"

#include <algorithm>

#include "components/cmpgwclientcommdrvtcp/log.h"
#include "components/sysevent/sysevent.h"

namespace obrinda::gwtcp {

struct TcpConnectRequest : Pinned {
  enum State : uint8_t { kResolving, kResolved, kConnecting, kFinished };

  ~TcpConnectRequest() { SysEventDelete(completion.event); }

  Socket socket;
  SocketAddress peer;
  State state = kResolving;
  ResultCode result = ERR_FAILED;
  GWClientAsyncInfo completion{.event = kInvalidHandle};
};

namespace {

constexpr size_t kMaxPendingConnects = 20;
constexpr uint32_t kReservedLookups = 5;
constexpr Task::Options kLookupTask{.name = "GwClientCommDrvTcp_BeginConnect", .priority = 128};

// The connection works without it.
void TryOption(const Socket& socket, platform::SocketLevel level, platform::SocketOption option,
               const char* what) {
  const ResultCode result = socket.SetOption(level, option);
  if (result != ERR_OK) LogError(result, "CommDrvTcp: Could not %s (error 0x%X)", what, result);
}

ResultCode StartConnect(TcpConnectRequest& request) {
  ResultCode result = ERR_OK;
  const Socket& socket = request.socket = Socket(platform::kStreamSocket, &result);
  if (!socket) return result;
  TryOption(socket, platform::kLevelSocket, platform::kOptionReuseAddress,
            "set socket option REUSEADDR");
  result = socket.Bind({});
  if (result == ERR_OK) result = socket.SetNonBlocking();
  if (result != ERR_OK) return result;
  TryOption(socket, platform::kLevelSocket, platform::kOptionKeepAlive,
            "set socket option KEEPALIVE");
  TryOption(socket, platform::kLevelTcp, platform::kOptionNoDelay, "disable the nagle algorithm");

  result = socket.Connect(request.peer);
  if (result != ERR_SOCK_WOULD_BLOCK) return result;
  request.state = TcpConnectRequest::kConnecting;
  return ERR_PENDING;
}

// ERR_PENDING unless the connect comes to its end in this step.
ResultCode Step(TcpConnectRequest& request) {
  if (request.state == TcpConnectRequest::kResolved) return StartConnect(request);
  if (request.state != TcpConnectRequest::kConnecting) return ERR_PENDING;
  const ResultCode result = AwaitConnected(request.socket.handle(), 0);
  if (result == ERR_SOCK_TIMEOUT) return ERR_PENDING;
  return result == ERR_OK ? ERR_OK : ERR_CONNECT_FAILED;
}

// Gives up the lock for the callback.
void Finish(TcpConnectRequest& request, ResultCode result, LooseGuard& guard) {
  request.state = TcpConnectRequest::kFinished;
  request.result = result;
  if (result != ERR_OK) request.socket = {};
  GWClientAsyncInfo completion = request.completion;
  SysEventSet(completion.event);
  guard.unlock();
  if (completion.callback != nullptr) completion.callback(&completion);
}

}  // namespace

Connector::Connector()
    : lookups_(CatchingExhaustion(
          nullptr, [] { return std::make_unique<Pool<Task>>(kName, kReservedLookups); })) {
  if (!lookups_) LogError(ERR_NO_MEMORY, "Failed to create mempool for running tasks.");
  requests_.reserve(kMaxPendingConnects);
}

Connector::~Connector() { Stop(); }

ResultCode Connector::Begin(const std::string& host, uint16_t port, GWClientAsyncInfo* completion) {
  const Guard guard(lock_);
  if (!lookups_ || requests_.size() == kMaxPendingConnects) return ERR_NO_FREE_ENTRY;
  const uint32_t id = next_request_id_++;
  std::function<void()> look_up = [this, id, host] { LookUp(id, host); };
  const auto request = std::make_shared<TcpConnectRequest>();
  request->peer.port = SysSockHtons(port);
  request->completion = {completion->user_value, completion->callback,
                         SysEventCreate(nullptr, nullptr), id};

  Task* task = IsValid(request->completion.event) ? lookups_->Append() : nullptr;
  if (task == nullptr) return ERR_NO_FREE_ENTRY;
  if (task->Start(kLookupTask, std::move(look_up)) != ERR_OK) {
    lookups_->Erase(task);
    return ERR_NO_FREE_ENTRY;
  }
  requests_.push_back(request);
  *completion = request->completion;
  return ERR_PENDING;
}

void Connector::LookUp(uint32_t request_id, const std::string& host) {
  uint32_t address = 0;
  const ResultCode result = ResolveHostAddress(host.c_str(), &address);

  LooseGuard guard(lock_);
  const RequestPtr request = Find(request_id);
  if (!request) {
    return LogError(ERR_FAILED, "GWClientCommDrv (ASSERTION): Request not found in BeginConnect");
  }
  if (result != ERR_OK) return Finish(*request, result, guard);
  request->peer.address = address;
  request->state = TcpConnectRequest::kResolved;
}

ResultCode Connector::End(uint32_t request_id, Socket* socket) {
  LooseGuard guard(lock_);
  const RequestPtr request = Find(request_id);
  if (!request) return ERR_PARAMETER;
  if (request->state != TcpConnectRequest::kFinished) {
    guard.unlock();
    SysEventWait(request->completion.event, platform::kForever);
    guard.lock();
  }
  std::erase(requests_, request);
  *socket = std::move(request->socket);
  return request->result;
}

void Connector::Advance() {
  LooseGuard guard(lock_);
  if (!lookups_) return;
  if (Task* ended = lookups_->Find([](const Task& task) { return !task.running(); })) {
    lookups_->Erase(ended);
  }
  for (const RequestPtr& request : requests_) {
    const ResultCode result = Step(*request);
    if (result != ERR_PENDING) return Finish(*request, result, guard);
  }
}

void Connector::Stop() {
  LooseGuard guard(lock_);
  std::unique_ptr<Pool<Task>> lookups = std::move(lookups_);
  guard.unlock();
  lookups.reset();
}

Connector::RequestPtr Connector::Find(uint32_t request_id) const {
  const auto found = std::ranges::find_if(requests_, [request_id](const RequestPtr& request) {
    return request->completion.request_id == request_id;
  });
  return found != requests_.end() ? *found : nullptr;
}

}  // namespace obrinda::gwtcp
