#include "host/driver.h"

#include "platform/stop.h"

namespace obrinda::host {
namespace {

constexpr uint32_t kEveryLogClass = 0xFFFF;
constexpr uint32_t kPollIntervalMs = 2000;

enum RunCommand : int32_t { kStop = 0, kRun = 1 };

int RunStateOf(int32_t status) {
  if (status == PLC_STATUS_RUN) return COMDRV_PLC_RUNNING;
  if (status == PLC_STATUS_STOP || status == PLC_STATUS_BREAKPOINT) return COMDRV_PLC_STOPPED;
  return COMDRV_PLC_UNKNOWN;
}

}  // namespace

CComDrv::CComDrv(const ComDrvMainParams& host, const Parameters& parameters)
    : CComDrvBase(host, parameters.debug_level),
      connect_timeout_ms_(parameters.timeout_ms),
      symbols_(parameters.prefix, parameters.interface_type == IT_ARTI) {
  const auto configuration = ConfigurationOf(parameters);
  if (!configuration) {
    error_ = RESULT_MISSING_ADDRESS;
    return;
  }
  CVelmor& plc = session_.emplace(*configuration, host_, symbols_).plc;
  if (configuration->plc.logging) {
    plc.OpenLog(host_.log_name);
    plc.SetLogging(true, kEveryLogClass);
  }
  plc.SetStateChangedCallback(this);
}

bool CComDrv::OpenPlc() {
  if (!session_) return false;
  if (connected_) return true;
  const int result = session_->plc.Connect(connect_timeout_ms_, this, true);
  if (result == RESULT_OK) return true;
  if (result == RESULT_RECONNECT_THREAD_ACTIVE) ClosePlc();
  error_ = result;
  return false;
}

void CComDrv::ClosePlc() {
  if (!session_) return;
  // On the way to the end nothing may wait for the online access, which a thread of CVelmor may
  // hold while it waits for a silent controller: the list then goes with the connection.
  const bool ending = platform::StopRequested();
  if (!ending) session_->reads.ReleaseHandle();
  session_->plc.Disconnect();
  if (ending) session_->reads.ReleaseHandle();
  // Without a lock: no callback comes after the Disconnect, which took the device's symbols along.
  symbols_.Forget();
  connected_ = false;
}

void CComDrv::CloseUnlessOk(int result) {
  if (result == RESULT_OK) return;
  ClosePlc();
  error_ = result;
}

void CComDrv::ReadCycle() { CloseUnlessOk(session_->reads.Run()); }

void CComDrv::WriteCycle() { CloseUnlessOk(session_->writes.Run()); }

void CComDrv::SetReadList(const ComDrvReadList& list) { session_->reads.Set(list); }

uint32_t CComDrv::SetWriteList(const ComDrvWriteJob& job) { return session_->writes.Set(job); }

void CComDrv::PollPlcStatus() {
  if (!next_poll_.passed()) return;
  next_poll_ = platform::Deadline(kPollIntervalMs);
  int32_t status = PLC_STATUS_UNKNOWN;
  const int result = session_->plc.GetPlcStatus(&status);
  if (result != RESULT_OK) error_ = result;
  const int run_state = result == RESULT_OK ? RunStateOf(status) : COMDRV_PLC_UNKNOWN;
  if (std::exchange(run_state_, run_state) != run_state) {
    host_.report_run_state(host_.handle, run_state);
  }
}

void CComDrv::ControlPlc(uint32_t flags) {
  if ((flags & COMDRV_RUN_PLC) != 0) {
    session_->plc.SetPlcStatus(kRun);
  } else if ((flags & COMDRV_STOP_PLC) != 0 || (flags & COMDRV_LEAVE_PLC) == 0) {
    session_->plc.SetPlcStatus(kStop);
  }
}

// Under the online access. The read list notices the new symbols by itself, on the host's thread.
int CComDrv::Notify(CVelmor* plc, NotifyKind kind, intptr_t value) {
  if (plc == nullptr) return RESULT_FAILED;
  if (kind != NOTIFY_STATE) return RESULT_OK;
  switch (value) {
    case STATE_RUNNING:
      symbols_.Fill(*plc);
      connected_ = true;
      error_ = RESULT_OK;
      break;
    case STATE_PLC_NOT_CONNECTED:
    case STATE_TERMINATE:
      connected_ = false;
      [[fallthrough]];
    case STATE_NO_CONFIG:
      symbols_.Forget();
      break;
    default:
      // The symbols stay: they go only in the states above, and with ClosePlc.
      break;
  }
  return RESULT_OK;
}

}  // namespace obrinda::host
