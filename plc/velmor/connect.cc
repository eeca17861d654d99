// Beginning and ending a connection, and opening and closing its channel.
#include <algorithm>

#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

constexpr uint32_t kProjectNameSize = 255;
// Connect is woken after each attempt; this only bounds a wake-up that another Connect took.
constexpr uint32_t kConnectPollMs = 100;

bool IsSettled(ConnectionState state) {
  return state == STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED || state == STATE_NO_CONFIG;
}

}  // namespace

int Connection::ConnectRefusal() const {
  const Guard settings(settings_lock_);
  if (runtime_.start_result != ERR_OK) return RESULT_RUNTIME_START_FAILED;
  if (state_ == STATE_TERMINATE) return RESULT_FAILED;
  const bool lacks_ini_entry = state_ == STATE_NO_INI_ENTRY || (ini_ && !ini_->name());
  if (config_.interface_type == IT_NONE || lacks_ini_entry) return RESULT_NO_CONFIGURATION;
  return config_.active ? RESULT_OK : RESULT_INACTIVE;
}

int Connection::PrepareConnect(CNotifyCallback* state_changed, bool load_symbols) {
  if (device_ && connected_) {
    Disconnect();
    // A callback may have connected again, or destroyed the object.
    if (device_ || state_ == STATE_TERMINATE) return RESULT_FAILED;
  }
  load_symbols_ = load_symbols;
  if (!device_ && !MakeOwnDevice(ini_ ? &*ini_ : nullptr, kLogInfo)) {
    return RESULT_INTERFACE_NOT_SUPPORTED;
  }
  if (device_->GetInitResult() != InitResult::kReady) return RESULT_INTERFACE_FAILED;
  device_->SetTargetByteOrder(config_.motorola);
  if (state_changed != nullptr) state_changed_ = state_changed;
  return RESULT_OK;
}

void Connection::BeginConnect(uint32_t timeout, bool can_wait, OnlineAccess& access) {
  const uint32_t session = session_;
  connecting_session_ = session;
  const ScopeExit done([this] { connecting_session_ = 0; });
  ResetState();
  if (session != session_) return;

  const bool synchronous =
      timeout == platform::kForever || config_.reconnecttime == kNeverReconnect;
  offline_symbols_ = !synchronous;
  if (synchronous) {
    Log(kLogDebug, "CVelmor: Connect: try a synchronous connect...");
    ReconnectStep(can_wait ? &access : nullptr);
    return;
  }
  if (timeout != 0) {
    const Guard settings(settings_lock_);
    config_.waittime = timeout;
  }
  if (!can_wait) ReconnectStep();
  if (session == session_ && state_ != STATE_RUNNING) StartReconnectThread();
}

void Connection::AwaitConnection(uint32_t session, uint32_t waittime) {
  const platform::Deadline deadline(waittime);
  // The thread ends only after the callback has heard of STATE_RUNNING.
  while (session == session_ && reconnect_counter_ != 0) {
    const bool first_attempt = reconnect_counter_ == 1;
    if (!first_attempt && (IsSettled(state_) || deadline.passed())) return;
    // The caller's thread may have work of its own that is to stop.
    if (!platform::WaitUnlessStopped(
            connect_progress_,
            first_attempt ? kConnectPollMs : std::min(kConnectPollMs, deadline.remaining_ms()),
            false) &&
        platform::StopRequested()) {
      return;
    }
  }
}

int Connection::ConnectResult() const {
  switch (state_) {
    case STATE_RUNNING:
      return RESULT_OK;
    case STATE_PLC_NOT_CONNECTED:
      return RESULT_PLC_NOT_CONNECTED;
    case STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED:
      return RESULT_NOT_CONNECTED_SYMBOLS_LOADED;
    default:
      const int error = last_connect_error_;
      return error != RESULT_OK ? error : RESULT_PLC_NOT_CONNECTED;
  }
}

int Connection::Disconnect(ConnectionState end_state) {
  Log(kLogDebug, "CVelmor: ->Disconnect()");
  // Cuts short an attempt to connect, the request under way, and the wait for a list's reply.
  ++disconnects_;
  stop_.Request();
  for (const ListRef& list : AllLists()) list->completed.Set();
  const OnlineAccess access(*this);
  --disconnects_;
  // Unless another one waits, the calls from now on may wait again.
  const ScopeExit done([this] { EndStop(); });

  const uint32_t session = session_;
  const bool had_device = device_ != nullptr;
  if (state_ == STATE_PLC_NOT_CONNECTED || end_state == STATE_TERMINATE) logout_allowed_ = false;
  SetState(end_state);
  if (!had_device) {
    LogFailure(kLogDebug, "CVelmor: <-Disconnect(lResult=%d)", RESULT_FAILED);
    return RESULT_FAILED;
  }
  if (session == session_) DeleteDevice();
  Log(kLogDebug, "CVelmor: <-Disconnect(lResult=%d)", RESULT_OK);
  return RESULT_OK;
}

// In the two states that lead here, no callback is called any more.
void Connection::DeleteDevice() {
  Log(kLogInfo, "CVelmor: Disconnect");
  Log(kLogInfo, "CVelmor: State=STATE_DISCONNECT");
  connected_ = false;
  StopThread(std::move(reconnect_task_));
  reconnect_counter_ = 0;
  CloseChannel();
  std::unique_ptr<CPLCComBase> device;
  {
    const Guard settings(settings_lock_);
    device = std::move(device_);
  }
  // Not under the lock, since the device waits for its own threads as it goes.
  device.reset();
  directory_.reset();
  state_changed_ = nullptr;
  ++session_;
  EndStop();
  connect_progress_.Set();
}

void Connection::EndStop() {
  if (disconnects_ != 0) return;
  stop_.Clear();
  // A Disconnect that came just now may have found its stop asked already, and left it at that.
  if (disconnects_ != 0) stop_.Request();
}

int Connection::OpenChannel() {
  if (state_ == STATE_RUNNING) return RESULT_OK;
  int result = RESULT_OK;
  if (Ask(&CPLCComBase::Open) != kDeviceOk) {
    result = RESULT_PLC_NOT_CONNECTED;
  } else if (const DeviceResult login = config_.login ? Ask(&CPLCComBase::Login) : kDeviceOk) {
    result = login == kDeviceCommFatal ? RESULT_COMM_FATAL : RESULT_LOGIN_FAILED;
  } else {
    AgreeOnProject();
  }
  SetLastConnectError(result);
  return result;
}

void Connection::AgreeOnProject() {
  if (!config_.project.empty()) {
    Ask(&CPLCComBase::SetProjectName, config_.project.c_str());
    return;
  }
  // One byte more than the device may fill, so that the name always ends.
  char name[kProjectNameSize + 1] = {};
  if (Ask(&CPLCComBase::GetProjectName, name, kProjectNameSize) == kDeviceOk) {
    const Guard settings(settings_lock_);
    config_.project = name;
  }
}

int Connection::CloseChannel() {
  const uint32_t session = session_;
  for (const ListRef& list : AllLists()) StopUpdateThread(*list);
  JoinReconnectThread();
  StopKeepAliveThread();

  if (std::exchange(logout_allowed_, true) && config_.login && device_) Ask(&CPLCComBase::Logout);
  SetState(STATE_PLC_NOT_CONNECTED);
  if (session != session_) return RESULT_OK;
  // Only now, since AsyncSendService starts it for as long as the state is STATE_RUNNING.
  StopAsyncMgrThread();
  DeleteAllCycVarLists();
  if (!device_) return RESULT_OK;
  DeleteSymbols();
  return Ask(&CPLCComBase::Close) == kDeviceOk ? RESULT_OK : RESULT_FAILED;
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::Operation;

int CVelmor::Connect(uint32_t timeout, CNotifyCallback* state_changed, bool load_symbols) {
  const Operation op(connection_, "Connect(ulTimeout=%d, pStateChangedCallback=%p)",
                     static_cast<int32_t>(timeout), state_changed);
  const auto answer = [&op](int result) {
    return op.AnswerWithLine(result, "CVelmor: <-Connect(lResult=%d)", result);
  };
  // Ahead of the online access, which a device call of an attempt holds for its whole time.
  if (const int refusal = op->ConnectRefusal()) return answer(refusal);
  if (op->reconnect_counter_ != 0 && op->state_ != STATE_RUNNING) {
    return RESULT_RECONNECT_THREAD_ACTIVE;
  }

  // A caller that holds the online access would keep the reconnect thread from its work.
  const bool can_wait = !op->online_.IsHeldByCaller();
  uint32_t session = 0;
  uint32_t waittime = 0;
  {
    Connection::OnlineAccess access(*op);
    // A synchronous attempt of another thread lets others in between its steps. Its end is awaited
    // as if it had held the online access all along, with a turn between two of its steps.
    while (can_wait && op->connecting_session_ == op->session_ && !op->reconnect_task_) {
      access.Renew();
    }
    if (const int refusal = op->ConnectRefusal()) return answer(refusal);
    if (op->state_ == STATE_RUNNING) return RESULT_OK;
    if (op->reconnect_task_ || op->connecting_session_ == op->session_) {
      return RESULT_RECONNECT_THREAD_ACTIVE;
    }
    if (const int failure = op->PrepareConnect(state_changed, load_symbols)) return answer(failure);
    session = op->session_;
    op->BeginConnect(timeout, can_wait, access);
    if (!can_wait || timeout == kInfinite) return answer(op->ConnectResult());
    waittime = op->config_.waittime;
  }
  op->AwaitConnection(session, waittime);
  return answer(op->ConnectResult());
}

int CVelmor::Disconnect() {
  const std::shared_ptr<Connection> connection = connection_;
  return connection->Disconnect();
}

int CVelmor::GetLastConnectError() const {
  const Operation op(connection_, "GetLastConnectError()");
  return op.Give(op->last_connect_error_.load());
}
