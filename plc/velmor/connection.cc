// The life of a connection, its state, its online access and its threads.
#include "plc/velmor/connection.h"

#include <algorithm>

#include "components/cmpgwclient/cmpgwclient.h"
#include "components/sysevent/sysevent.h"
#include "plc/velmor/operation.h"
#include "support/text.h"

namespace obrinda {
namespace {

// Runs the life of a connection: its state, the online access that puts its work in turn, and its
// threads. Conclude turns a device's result into a state change through HandleDeviceResult and may
// begin to reconnect. Threads share ownership of the Connection, so it can outlast the CVelmor
// that made it. Shutdown sets STATE_TERMINATE, which no later call leaves, before it clears up.
constexpr char kVersionText[] = "3.4.1.0";
constexpr uint32_t kOverrunPauseMs = 10;

// Null for the two states that the log has no name for.
const char* StateName(ConnectionState state) {
  switch (state) {
    case STATE_TERMINATE:
      return "STATE_TERMINATE";
    case STATE_PLC_NOT_CONNECTED:
      return "STATE_PLC_NOT_CONNECTED";
    case STATE_PLC_CONNECTED:
      return "STATE_PLC_CONNECTED";
    case STATE_NO_CONFIG:
      return "STATE_NO_CONFIG";
    case STATE_CONFIG_LOADED:
      return "STATE_CONFIG_LOADED";
    case STATE_RUNNING:
      return "STATE_RUNNING";
    case STATE_DISCONNECT:
      return "STATE_DISCONNECT";
    default:
      return nullptr;
  }
}

}  // namespace

// All connections draw on one counter, so their handles differ. When it wraps around to 0, which
// is no valid handle, it is counted on once more.
uintptr_t NextListHandle() {
  static constinit std::atomic<uintptr_t> last = 0;
  const uintptr_t handle = ++last;
  return handle != 0 ? handle : ++last;
}

uint32_t ComputeWaitTime(uint32_t interval, uint32_t start, uint32_t now) {
  // Unsigned arithmetic bears the wrap of the clock: from 4294967290 to 10 are 16 ms, which leaves
  // 84 of an interval of 100. After an overrun the wait is 10 ms, or the interval if that is
  // shorter.
  const uint32_t passed = now - start;
  return passed < interval ? interval - passed : std::min(interval, kOverrunPauseMs);
}

Connection::Connection(CVelmor* owner, Handle logger) : owner_(owner), trace_(logger) {
  InitMembers();
}

Connection::~Connection() {
  // Goes first, while the members that these threads may use still exist.
  leaving_tasks_.clear();
  Log(kLogInfo, "CVelmor: shutdown done.");
  Log(kLogDebug, "CVelmor: <-::~CVelmor()");
}

void Connection::InitMembers() {
  const bool has_logger = IsValid(trace_.logger());
  SetLogging(has_logger, has_logger ? LogGetFilter(trace_.logger()) : kDefaultLogFilter);
}

void Connection::Shutdown() {
  Log(kLogDebug, "CVelmor: ->::~CVelmor()");
  Log(kLogInfo, "CVelmor: begin shutdown...");
  // ConnectRefusal turns down each Connect from this state on, so no new connection can begin
  // during the steps below.
  Disconnect(STATE_TERMINATE);
  AwaitScan();
  const OnlineAccess access(*this);
  // Their references must go now, or the last of them would stop the runtime behind our back.
  StopThread(nullptr);
  DeleteTempConfig();
}

bool Connection::EnterOnlineAccess(uint32_t timeout_ms, const Task* task) {
  if (timeout_ms != platform::kForever) {
    const bool entered = online_.Enter(timeout_ms, task, &stop_);
    Log(kLogLocks, "m_psemOnlineAccess->Try()%s", entered ? "" : " Timeout!!");
    return entered;
  }
  Log(kLogLocks, "CVelmor: ->EnterOnlineAccess()");
  // Even this wait can end without access, since stop_ is passed along. Only a caller that got
  // true may leave again.
  const bool entered = online_.Enter(timeout_ms, task, &stop_);
  Log(kLogLocks, "CVelmor: <-EnterOnlineAccess()");
  if (entered) Log(kLogLocks, "m_psemOnlineAccess->Enter()");
  return entered;
}

void Connection::LeaveOnlineAccess() {
  Log(kLogLocks, "CVelmor: ->LeaveOnlineAccess()");
  // From here on another thread may take the access and let go of the connection, so the caller
  // needs a reference of its own for the log lines below.
  online_.Leave();
  Log(kLogLocks, "CVelmor: <-LeaveOnlineAccess()");
  Log(kLogLocks, "m_psemOnlineAccess->Leave()");
}

int Connection::StateRefusal() const {
  const ConnectionState state = state_;
  if (state == STATE_RUNNING) return RESULT_OK;
  return state == STATE_PLC_NOT_CONNECTED ? RESULT_PLC_NOT_CONNECTED : RESULT_FAILED;
}

void Connection::SetState(ConnectionState state) {
  if (const char* name = StateName(state)) {
    Log(kLogDebug, "CVelmor: SetState=%s", name);
  } else {
    Log(kLogError, "CVelmor: SetState=UNKNOWN");
  }
  if (state == state_ || state_ == STATE_TERMINATE) return;
  // Only STATE_TERMINATE may follow STATE_DISCONNECT here; the way back to a new connection is
  // ResetState.
  if (state_ == STATE_DISCONNECT && state != STATE_TERMINATE) return;
  state_ = state;
  NotifyState(state);
}

// Unlike SetState, this leaves STATE_DISCONNECT too, and notifies even if the state was
// STATE_PLC_NOT_CONNECTED already.
void Connection::ResetState() {
  if (state_ == STATE_TERMINATE) return;
  state_ = STATE_PLC_NOT_CONNECTED;
  NotifyState(STATE_PLC_NOT_CONNECTED);
}

void Connection::NotifyState(ConnectionState state) {
  // Read once, since another thread may clear the callback between the check and the call. The
  // callback may disconnect or connect again, which is why callers compare session_ afterwards.
  CNotifyCallback* callback = state_changed_;
  if (callback != nullptr && device_) callback->Notify(owner_, NOTIFY_STATE, state);
}

DeviceResult Connection::HandleDeviceResult(DeviceResult result) {
  if (result == kDeviceSymbolsChanged || result == kDeviceNoProject) {
    SetState(STATE_NO_CONFIG);
    Log(kLogError, "CVelmor: no project or symbols changed");
  } else if (result != kDeviceOk && !RefusedHere()) {
    SetState(STATE_PLC_NOT_CONNECTED);
    Log(kLogError, "CVelmor: Communication error occurred");
  }
  return result;
}

int Connection::Conclude(DeviceResult result) {
  // Noted before the state callback can run. If that begins a new session, the failure of the old
  // one must not make it reconnect.
  const uint32_t session = session_;
  if (HandleDeviceResult(result) == kDeviceOk) return RESULT_OK;
  // A failure that a stop caused, of the connection or of the caller's own work, is no reason to
  // connect again.
  const bool stopping = stop_.requested() || platform::StopRequested();
  if (session == session_ && !stopping && !RefusedHere()) StartReconnect(result);
  return RESULT_FAILED;
}

bool Connection::RefusedHere() const {
  return config_.interface_type == IT_GATEWAY3 && gw::RefusesWaitsHere();
}

int Connection::ConcludeOptional(DeviceResult result) {
  if (result != kDeviceNotSupported) return Conclude(result);
  HandleDeviceResult(result);
  return RESULT_NOT_SUPPORTED;
}

// Outside STATE_RUNNING, as while a channel is being closed, a failed release neither changes the
// state nor starts to reconnect.
int Connection::ConcludeRelease(DeviceResult result) {
  if (state_ == STATE_RUNNING) return Conclude(result);
  return result == kDeviceOk ? RESULT_OK : RESULT_FAILED;
}

std::unique_ptr<Task> Connection::StartThread(const std::string& name,
                                              std::function<void(Task&)> body) {
  auto task = std::make_unique<Task>();
  // The shared pointer keeps the connection until the thread has ended. The task is held by
  // reference only, so its owner must keep it for as long as the body runs.
  auto run = [alive = shared_from_this(), &task = *task, body = std::move(body)] {
    CatchingExhaustion(false, [&] {
      body(task);
      return true;
    });
  };
  if (task->Start({name.c_str(), kThreadPriority}, std::move(run)) != ERR_OK) return nullptr;
  return task;
}

// A thread can't join itself. That one is joined by the next other thread that comes here.
void Connection::StopThread(std::unique_ptr<Task> task) {
  if (task) {
    // Asked before the waiters are woken, so that a thread waiting for the online access finds the
    // request when it wakes.
    task->RequestStop();
    online_.WakeWaiters();
    leaving_tasks_.push_back(std::move(task));
  }
  std::erase_if(leaving_tasks_, [](const auto& each) { return !each->IsCurrent(); });
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::Operation;

CNotifyCallback::~CNotifyCallback() {
  if (owns_event_) obrinda::SysEventDelete(event_);
}

int CNotifyCallback::Notify(CVelmor*, NotifyKind, intptr_t) {
  return obrinda::SysEventSet(event_) == ERR_OK ? 1 : 0;
}

CVelmor::CVelmor(const PlcConfig* config, const PlcDeviceDesc* device, ObrindaHandle logger)
    : connection_(std::make_shared<Connection>(this, logger)) {
  const Operation op(connection_,
                     "::CVelmor(pPlcConfig=0x%p, pDeviceDesc=0x%p, hLogFile=0x%" PRIxPTR ")",
                     config, device, reinterpret_cast<uintptr_t>(logger));
  // With two null records this changes nothing, and the object can be configured later.
  CVelmor::SetConfig(config, device);
  op.End();
}

CVelmor::~CVelmor() { connection_->Shutdown(); }

uint32_t CVelmor::GetVersion(char* buffer, uint32_t size) const {
  const Operation op(connection_, "GetVersion()");
  if (buffer != nullptr && size != 0) obrinda::CopyText({buffer, size}, obrinda::kVersionText);
  return op.Give(obrinda::kRuntimeVersion);
}

ConnectionState CVelmor::GetState() const {
  const Operation op(connection_, "GetState()");
  return op.Give(op->state_.load());
}

void CVelmor::SetStateChangedCallback(CNotifyCallback* callback) {
  const Operation op(connection_, "SetStateChangedCallback(pStateChangedCallback=%p)", callback);
  // Null ends the notifications. Connect replaces the callback if it brings one, and DeleteDevice
  // clears it.
  op->state_changed_ = callback;
  op.End();
}

CNotifyCallback* CVelmor::GetStateChangedCallback() const {
  const Operation op(connection_, "GetStateChangedCallback()");
  return op.Give(op->state_changed_.load());
}

int CVelmor::EnterOnlineAccess(uint32_t timeout) {
  // Keeps the connection through the wait, even if the object is destroyed meanwhile.
  const std::shared_ptr<Connection> connection = connection_;
  return connection->EnterOnlineAccess(timeout, nullptr) ? RESULT_OK : RESULT_TIMEOUT;
}

int CVelmor::LeaveOnlineAccess() {
  // The thread that gets it next may destroy the object.
  const std::shared_ptr<Connection> connection = connection_;
  connection->LeaveOnlineAccess();
  return RESULT_OK;
}
