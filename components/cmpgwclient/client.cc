// The lives of connections and requests.
#include "components/cmpgwclient/client.h"

#include <algorithm>

#include "components/cmpgwclient/failure.h"
#include "platform/stop.h"

namespace obrinda::gw {
namespace {

// Never destroyed, so a host that exits without stopping pulls nothing from under a running task.
// A stop leaves it without any memory of its own.
union Storage {
  constexpr Storage() : client() {}
  ~Storage() {}

  Client client;
};

constinit Storage g_storage;

// The turns that this thread holds.
constinit thread_local uint32_t t_turns = 0;

// Unlike clear(), which keeps the capacity, the swap hands the buffer to a temporary that frees
// it.
template <typename T>
void Release(std::vector<T>& items) {
  std::vector<T>().swap(items);
}

}  // namespace

Client& Client::Get() { return g_storage.client; }

bool Client::HeldByThisThread() { return t_turns != 0; }

// Turns nest within a thread. turns_ is the depth and is guarded by the lock; t_turns is the
// thread's own count, which HeldByThisThread can read without it.
Client::Turn::Turn(Client& client) : client_(client) {
  client_.lock_.lock();
  ++client_.turns_;
  ++t_turns;
}

// The outermost turn takes the chain of finished requests and completes them after the unlock, so
// their callbacks don't run under this lock. An inner turn, say at depth 2, leaves the chain for
// the outer one. Each link is moved out before the call, so a completed request doesn't hold on to
// the rest.
Client::Turn::~Turn() noexcept(false) {
  RequestPtr request = --client_.turns_ == 0 ? std::move(client_.to_complete_) : nullptr;
  --t_turns;
  client_.lock_.unlock();
  while (request) {
    RequestPtr next = std::move(request->next_to_complete);
    request->CompleteRequest();
    request = std::move(next);
  }
}

void Client::Open() {
  const Turn turn(*this);
  open_ = true;
}

void Client::CloseAllConnections() {
  const Turn turn(*this);
  // From here BeginConnect throws ERR_NOT_INITIALISED. The loop copies each pointer, which keeps
  // the connection alive while Drop erases it from the list.
  open_ = false;
  while (!connections_.empty()) Drop(*ConnectionPtr(connections_.front()), ERR_CONNECTION_CLOSED);
}

void Client::Clear() {
  // Has a turn of its own, so unless the caller holds one too, the dropped requests are completed
  // before the lists are freed.
  CloseAllConnections();
  const Turn turn(*this);
  drivers_ = {};
  Release(driver_connects_);
  Release(connections_);
  Release(requests_);
}

// Puts the driver in the first empty slot and answers its index, which a Target then names: with 0
// and 1 taken, that is 2. Nothing when all slots are taken.
std::optional<uint32_t> Client::Register(cCommDriver driver) {
  const Turn turn(*this);
  open_ = true;
  const auto free = std::ranges::find(drivers_, nullptr);
  if (free == drivers_.end()) return std::nullopt;
  *free = std::make_shared<cCommDriver>(std::move(driver));
  return free - drivers_.begin();
}

std::array<DriverPtr, Client::kMaxDrivers> Client::Drivers() {
  const Turn turn(*this);
  return drivers_;
}

// Adds a connection and its connect request, then starts the driver. ERR_OK means connected at
// once; ERR_PENDING means that the driver reports later through ConnectCallback. Anything else
// throws, and the undo takes both off again.
void Client::BeginConnect(const RequestPtr& request, const Target& target, GWConnectionId* id,
                          GWClientAsyncInfo* async) {
  const Turn turn(*this);
  if (!open_) throw cResultException(ERR_NOT_INITIALISED);
  if (target.driver_index >= kMaxDrivers || !drivers_[target.driver_index]) throw cException();

  const auto connection =
      std::make_shared<cConnection>(cConnection{.id = NextConnectionId(),
                                                .driver_index = target.driver_index,
                                                .driver = drivers_[target.driver_index]->ops,
                                                .patience_ms = target.patience_ms});
  // Nothing may fail between the driver's start and our note of it.
  driver_connects_.reserve(driver_connects_.size() + 1);
  connections_.push_back(connection);
  ScopeExit undo([&] {
    // Goes first, so that Drop no longer finds the request. Its callback must not run for a start
    // that already tells of its failure by throwing.
    Remove(*request);
    Drop(*connection, ERR_FAILED);
  });
  Enqueue(request, *connection, async);

  // The driver gets the request's id and no pointer, since the request may be gone when it calls
  // back.
  GWClientAsyncInfo completion{.user_value = request->id(), .callback = ConnectCallback};
  const ResultCode result =
      connection->driver.BeginConnect(&target.values, &connection->handle, &completion);
  if (result == ERR_PENDING) {
    // A callback on another thread waits for this turn to end, so it finds the note even if the
    // driver is quicker than we are.
    driver_connects_.push_back({request->id(), connection->driver});
  } else if (result == ERR_OK) {
    connection->state = GWConnectState::kAwaitingVersion;
    SendPending(*connection);
  } else {
    throw cResultException(result);
  }
  undo.Dismiss();
  if (id != nullptr) *id = connection->id;
}

void Client::ConnectCallback(GWClientAsyncInfo* completion) {
  // The caller is the driver, which must not get our exceptions.
  try {
    Get().CollectConnect(*completion);
  } catch (const std::exception&) {
    LogError("Unexpected exception in %s(%d)\n", kSourceName, __LINE__);
  }
}

void Client::CollectConnect(const GWClientAsyncInfo& completion) {
  const Turn turn(*this);
  const auto request_id = static_cast<uint32_t>(completion.user_value);
  const RequestPtr request = FindRequest(request_id);
  const ConnectionPtr connection = request ? FindConnection(request->connection) : nullptr;
  // Only a request that has left the ring is a stranger. One whose connection was dropped waits to
  // be collected; the driver's connection is closed below.
  if (!request) LogError("GWClient DLL: ConnectCallback called with non existent request");

  // The note is separate from the request, so a connect can be collected even after its request
  // has gone. Without a note there is nothing to collect, so a second callback for the same
  // connect ends here.
  const auto connect = std::ranges::find(driver_connects_, request_id, &DriverConnect::request_id);
  if (connect == driver_connects_.end()) return;
  const CommDriverOps driver = connect->driver;
  driver_connects_.erase(connect);

  Word handle = kNoDriverConnection;
  const ResultCode result = driver.EndConnect(&completion, &handle);
  if (!connection) {
    // The connection was dropped while the driver was still connecting. Nobody else knows this
    // handle, so it would stay open.
    if (result == ERR_OK) driver.CommDrvClose(handle);
    return;
  }
  // Ends the connect request too, with the driver's own result.
  if (result != ERR_OK) return Drop(*connection, result);
  connection->handle = handle;
  connection->state = GWConnectState::kAwaitingVersion;
  Serve(*connection, &Client::SendPending);
  // A driver watches a connection only once a read has found it empty.
  Serve(*connection, &Client::ReceivePending);
}

void Client::Begin(const RequestPtr& request, GWConnectionId id, GWClientAsyncInfo* async) {
  const Turn turn(*this);
  const ConnectionPtr connection = FindConnection(id);
  if (!connection || connection->state != GWConnectState::kConnected) {
    throw cResultException(ERR_NO_CONNECTION);
  }
  // Before the request is queued, so that a refusal leaves nothing to undo.
  request->Check(connection->version);
  Enqueue(request, *connection, async);
  ScopeExit undo([&] { Remove(*request); });
  // A failure is left for the next poll to find, so that no callback runs inside a Begin.
  if (!connection->out.pending()) SendPending(*connection);
  undo.Dismiss();
}

// Waits in slices of the request's patience, at least 1 ms so that a patience of zero doesn't
// spin. After a slice without completion it looks for silent requests itself. However it ends, the
// request leaves the list.
ResultCode Client::Await(cRequest& request) {
  const ScopeExit remove([&] { Remove(request); });
  // The poll would see to the silence, but this may be the very thread that polls.
  while (!platform::WaitUnlessStopped(request.completed, std::max(request.patience_ms, 1U), true)) {
    const Turn turn(*this);
    // A stop ends it as its silence would.
    if (platform::StopRequested()) {
      // Looked up because Expire needs a shared pointer. The request is completed as this turn
      // ends, and the next pass of the loop sees that.
      if (const RequestPtr given_up = FindRequest(request.id())) Expire(given_up);
    }
    ExpireSilentRequests();
  }
  return request.result;
}

RequestPtr Client::Find(const GWClientAsyncInfo* async) {
  const Turn turn(*this);
  return async != nullptr ? FindRequest(async->request_id) : nullptr;
}

void Client::AwaitDone(cRequest& request) {
  // The turn ends with this statement. To wait inside it would shut out the thread that is to
  // finish the request.
  if (const Turn turn(*this); request.done()) return;
  request.completed.Wait();
  // For a second thread that waits for the same request.
  request.completed.Set();
}

// Marked done, so that a later Finish passes it over and no completion follows. Answers whether
// the request was still on the list, so of two callers one gets true.
bool Client::Remove(cRequest& request) {
  const Turn turn(*this);
  if (!request.done()) request.stage = cRequest::Stage::kDone;
  return std::erase_if(requests_, [&](const RequestPtr& r) { return r.get() == &request; }) != 0;
}

std::optional<GWRequestStatus> Client::Status(const GWClientAsyncInfo* async) {
  const Turn turn(*this);
  const RequestPtr request = Find(async);
  if (!request) return std::nullopt;
  return request->status;
}

ResultCode Client::Disconnect(GWConnectionId id) {
  const Turn turn(*this);
  const ConnectionPtr connection = FindConnection(id);
  if (!connection) return ERR_NO_CONNECTION;
  Drop(*connection, ERR_CONNECTION_CLOSED);
  return ERR_OK;
}

// Holds for requests begun from now on; Enqueue has already copied the old value into the earlier
// ones.
void Client::SetPatience(GWConnectionId id, uint32_t patience_ms) {
  const Turn turn(*this);
  if (const ConnectionPtr connection = FindConnection(id)) connection->patience_ms = patience_ms;
}

ConnectionPtr Client::FindConnection(GWConnectionId id) const {
  const auto found = std::ranges::find(connections_, id, &cConnection::id);
  return found != connections_.end() ? *found : nullptr;
}

RequestPtr Client::FindRequest(uint32_t id) const {
  const auto found = std::ranges::find(requests_, id, &cRequest::id);
  return found != requests_.end() ? *found : nullptr;
}

// Zero is left out when the counter wraps round, so no connection gets it as its id.
GWConnectionId Client::NextConnectionId() {
  if (next_connection_id_ == 0) next_connection_id_ = 1;
  return next_connection_id_++;
}

// Expects the caller's own turn, which makes turns_ 1; a depth of 2 means that this runs inside
// another turn. A null `async` marks a request that its caller will wait for.
void Client::Enqueue(const RequestPtr& request, const cConnection& connection,
                     GWClientAsyncInfo* async) {
  // Inside a node callback no reply can arrive, so a wait would never end.
  if (async == nullptr && turns_ > 1) throw cResultException(ERR_FAILED);
  if (async != nullptr) request->Adopt(*async);
  request->async.request_id = next_request_id_++;
  request->connection = connection.id;
  request->patience_ms = connection.patience_ms;
  request->Report({});
  requests_.push_back(request);
  // Gives the caller the request id by which Find and Status look it up.
  if (async != nullptr) *async = request->async;
}

// The first result stands; later ones are ignored. No callback runs here: the request joins the
// end of the chain that the outermost turn completes, so completions come in the order of
// finishing.
void Client::Finish(const RequestPtr& request, ResultCode result) {
  if (request->done()) return;
  request->result = result;
  request->stage = cRequest::Stage::kDone;
  RequestPtr* end = &to_complete_;
  while (*end) end = &(*end)->next_to_complete;
  *end = request;
}

// Closes the driver's side, finishes the connection's requests with `reason` and takes it off the
// list. The caller must hold a pointer to it, as the list's may be the last. A close that fails is
// logged and changes nothing else.
void Client::Drop(cConnection& connection, ResultCode reason) {
  const ResultCode closed =
      connection.live() ? connection.driver.CommDrvClose(connection.handle) : ERR_OK;
  if (closed != ERR_OK) {
    LogError("GWClient::DisconnectFromGateway : (internal) CommDrvClose returned error %d", closed);
  }
  connection.state = GWConnectState::kClosed;
  // Finished requests stay on the list until somebody removes them, so their results can still be
  // collected.
  for (const RequestPtr& request : requests_) {
    if (request->connection == connection.id) Finish(request, reason);
  }
  std::erase_if(connections_, [&](const ConnectionPtr& c) { return c.get() == &connection; });
}

void Client::ExpireSilentRequests() {
  // Expire finishes requests without taking them off the list, so the loop can go on over it.
  for (const RequestPtr& request : requests_) {
    if (request->silence.passed()) Expire(request);
  }
}

void Client::Expire(const RequestPtr& request) {
  if (request->done()) return;
  Finish(request, ERR_TIMEOUT);
  const ConnectionPtr connection = FindConnection(request->connection);
  // A connection that is still being set up goes with the request that timed out. One that is
  // connected stays, and its other requests go on.
  if (connection && connection->state != GWConnectState::kConnected) Drop(*connection, ERR_TIMEOUT);
}

}  // namespace obrinda::gw
