// The steps from a closed channel to STATE_RUNNING, the thread that repeats them, and the thread
// that notices the loss of an idle connection.
#include <algorithm>

#include "components/systask/systask.h"
#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

constexpr uint32_t kKeepAliveIntervalMs = 4000;
// Keeps a reconnecttime of 0 from taking a whole processor.
constexpr uint32_t kMinReconnectPauseMs = 10;

// Null for the states that have no such line.
const char* ReconnectEndLine(ConnectionState state) {
  switch (state) {
    case STATE_RUNNING:
      return "CVelmor: ReconnectThread ends with STATE_RUNNING";
    case STATE_TERMINATE:
      return "CVelmor: ReconnectThread() ends with STATE_TERMINATE";
    case STATE_DISCONNECT:
      return "CVelmor: ReconnectThread() ends with STATE_DISCONNECT";
    case STATE_PLC_NOT_CONNECTED:
      return "CVelmor: ReconnectThread() ends with STATE_PLC_NOT_CONNECTED";
    default:
      return nullptr;
  }
}

}  // namespace

// Between two steps the others' calls get their turn, so that none of them waits for a whole
// attempt. Each step looks at the state again, and a Disconnect ends the attempt there.
void Connection::ReconnectStep(OnlineAccess* access) {
  const uint32_t session = session_;
  if (state_ == STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED) {
    CloseChannel();
    if (!NextStep(access, session)) return;
  }
  if (Abandoned(session)) return;
  if (state_ == STATE_PLC_NOT_CONNECTED) {
    OpenStep();
    if (!NextStep(access, session)) return;
  }
  if (Abandoned(session)) return;
  if (state_ == STATE_PLC_CONNECTED || state_ == STATE_NO_CONFIG) SymbolsStep(access);
}

bool Connection::NextStep(OnlineAccess* access, uint32_t session) {
  if (access != nullptr && !access->Renew()) return false;
  return !Abandoned(session);
}

void Connection::OpenStep() {
  const uint32_t session = session_;
  TraceStep(kLogInfo, "STATE_PLC_NOT_CONNECTED: tries to open channel...");
  if (OpenChannel() == RESULT_OK) {
    SetState(STATE_PLC_CONNECTED);
    if (!load_symbols_ && !Abandoned(session)) BeginRunning();
    return;
  }
  const bool has_symbols = offline_symbols_ && LoadSymbolsOffline() == RESULT_OK;
  TraceStep(kLogError, "\tFAILED!");
  if (has_symbols) {
    offline_symbols_ = false;
    SetState(STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED);
    return;
  }
  logout_allowed_ = false;
  CloseChannel();
  SetState(STATE_PLC_NOT_CONNECTED);
}

void Connection::SymbolsStep(OnlineAccess* access) {
  const uint32_t session = session_;
  TraceStep(kLogInfo, "STATE_PLC_CONNECTED: tries to load symbols...");
  if (!load_symbols_) return BeginRunning();

  DeleteAllCycVarLists();
  if (const int failure = LoadDeviceSymbols()) {
    const bool fatal = failure == RESULT_COMM_FATAL;
    TraceStep(kLogError, fatal ? "STATE_PLC_NOT_CONNECTED: LoadSymbols() FAILED with COMM_FATAL, "
                                 "delete symbols, close the channel"
                               : "STATE_NO_CONFIG: LoadSymbols() FAILED, delete symbols");
    return GiveUpSymbols(fatal);
  }

  SetState(STATE_CONFIG_LOADED);
  TraceStep(kLogInfo, "STATE_CONFIG_LOADED: try to check ProjectID...");
  if (!NextStep(access, session) || state_ != STATE_CONFIG_LOADED) return;
  if (const DeviceResult failure = Ask(&CPLCComBase::CheckProjectIds)) {
    const bool fatal = failure == kDeviceCommFatal;
    TraceStep(kLogError, fatal ? "STATE_PLC_NOT_CONNECTED: CheckProjectIds() FAILED with "
                                 "COMM_FATAL, delete symbols, closes the channel"
                               : "STATE_NO_CONFIG: CheckProjectIds() FAILED (no symbols or not "
                                 "uptodate), delete symbols");
    return GiveUpSymbols(fatal);
  }
  BeginRunning();
}

void Connection::GiveUpSymbols(bool channel_lost) {
  if (channel_lost) {
    SetLastConnectError(RESULT_PLC_NOT_CONNECTED);
    CloseChannel();
    return;
  }
  const uint32_t session = session_;
  SetLastConnectError(RESULT_LOADING_SYMBOLS_FAILED);
  SetState(STATE_NO_CONFIG);
  if (session == session_) DeleteSymbols();
}

void Connection::BeginRunning() {
  TraceStep(kLogInfo, load_symbols_ ? "STATE_RUNNING" : "STATE_RUNNING: No load of symbols");
  SetLastConnectError(RESULT_OK);
  connected_ = true;
  StartKeepAliveThread();
  SetState(STATE_RUNNING);
}

void Connection::TraceStep(uint32_t log_class, const char* text) const {
  Log(log_class, "CVelmor: Reconnect[%u]: %s", reconnect_counter_.load(), text);
}

void Connection::StartReconnect(DeviceResult result) {
  if (result == kDeviceOk) return;
  if (config_.reconnecttime == kNeverReconnect) {
    Log(kLogInfo, "CVelmor: Start ReconnectThread denied by configuration");
    return;
  }
  Log(kLogInfo, "CVelmor: Start reconnect");
  StartReconnectThread();
}

void Connection::StartReconnectThread() {
  JoinReconnectThread();
  if (reconnect_task_ || state_ == STATE_TERMINATE || state_ == STATE_DISCONNECT) return;
  reconnect_task_ = StartThread(config_.name + "_ReconnectThread",
                                [this](Task& task) { RunReconnectThread(task); });
  if (!reconnect_task_) return;
  reconnect_counter_ = 1;
  Log(kLogDebug, "RECONNECT THREAD started with PRIORITY %u\n", kThreadPriority);
}

void Connection::JoinReconnectThread() {
  if (reconnect_counter_ == 0) StopThread(std::move(reconnect_task_));
}

void Connection::RunReconnectThread(Task& task) {
  Log(kLogDebug, "CVelmor: ->ReconnectThread entry");
  uint32_t pause = 0;
  do {
    OnlineAccess access(*this, &task);
    const uint32_t start = platform::TickCount();
    if (!access || !ReconnectCycle(access, task)) break;
    pause = ComputeWaitTime(config_.reconnecttime, start, platform::TickCount());
  } while (task.Sleep(std::max(pause, kMinReconnectPauseMs)));
  if (const char* line = ReconnectEndLine(state_)) Log(kLogInfo, "%s", line);
  Log(kLogDebug, "CVelmor: <-ReconnectThread exit");
}

// False after the last one, and when the thread is to stop. The counter falls to 0 under the same
// online access under which the state was seen, so no failure can count on a thread that is about
// to end.
bool Connection::ReconnectCycle(OnlineAccess& access, const Task& task) {
  const uint32_t session = session_;
  TraceStep(kLogInfo, "Reconnect cycle begin...");
  const bool finished = CatchingExhaustion(false, [&] {
    if (state_ == STATE_PLC_NOT_CONNECTED || state_ == STATE_NO_CONFIG) {
      Log(kLogInfo, "CVelmor: ReconnectThread: starts with %s: close channel ...",
          state_ == STATE_NO_CONFIG ? "STATE_NO_CONFIG" : "STATE_PLC_NOT_CONNECTED");
      CloseChannel();
      if (!NextStep(&access, session)) return true;
    }
    if (session == session_) ReconnectStep(&access);
    return true;
  });
  // Stopped while it waited for its turn; whoever stopped it has taken over.
  if (!access) return false;
  // The next attempt may find the memory that this one lacked, but can't take it up half-way.
  if (!finished && session == session_) SetState(STATE_PLC_NOT_CONNECTED);
  TraceStep(kLogInfo, "Reconnect cycle end");
  // After a Disconnect the counter may be another thread's.
  if (session != session_) return false;

  const bool again = state_ != STATE_RUNNING && !task.stopping();
  // Neither 0 nor 1 again, which mean no thread and its first attempt.
  reconnect_counter_ = again ? std::max(reconnect_counter_ + 1, 2U) : 0;
  connect_progress_.Set();
  return again;
}

void Connection::StartKeepAliveThread() {
  if (keep_alive_task_) return;
  keep_alive_task_ = StartThread(config_.name + "_KeepAliveThread",
                                 [this](Task& task) { RunKeepAliveThread(task); });
  keep_alive_enabled_ = true;
}

void Connection::StopKeepAliveThread() {
  if (!keep_alive_task_) return;
  keep_alive_enabled_ = false;
  StopThread(std::move(keep_alive_task_));
}

void Connection::RunKeepAliveThread(Task& task) {
  Log(kLogDebug, "CVelmor: KeepAliveThread(): 0x%" PRIxPTR " started with PRIORITY_NORMAL\n",
      reinterpret_cast<uintptr_t>(CurrentTask()));
  do {
    const OnlineAccess access(*this, &task);
    if (!access || state_ != STATE_RUNNING) break;
    if (keep_alive_enabled_) KeepAlive();
  } while (task.Sleep(kKeepAliveIntervalMs));
  Log(kLogDebug, "CVelmor: KeepAliveThread(): terminates\n");
}

void Connection::KeepAlive() {
  if (IsV3(config_.interface_type)) {
    uint32_t count = 0;
    ConcludeOptional(Ask(&CPLCComBase::GetApplicationList, nullptr, &count));
  } else if (load_symbols_) {
    Conclude(Ask(&CPLCComBase::CheckProjectIds));
  } else {
    int32_t status = PLC_STATUS_UNKNOWN;
    Conclude(Ask(&CPLCComBase::GetPlcStatus, &status));
  }
}

}  // namespace obrinda

using obrinda::Operation;

uint32_t CVelmor::IsReconnectActive() const {
  const Operation op(connection_, "IsReconnectActive()");
  return op.Give(op->reconnect_counter_.load());
}

int CVelmor::EnableKeepAlive() {
  const Operation op(connection_, "EnableKeepAlive()");
  op->keep_alive_enabled_ = true;
  return op.Answer(RESULT_OK);
}

int CVelmor::DisableKeepAlive() {
  const Operation op(connection_, "DisableKeepAlive()");
  op->keep_alive_enabled_ = false;
  return op.Answer(RESULT_OK);
}
