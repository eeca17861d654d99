#include "host/driver_base.h"

#include <array>
#include <cstdio>

#include "obrinda/velmor.h"
#include "platform/debug_output.h"
#include "platform/stop.h"
#include "platform/sync.h"

namespace obrinda::host {
namespace {

constexpr int kConnectRetries = 3;
constexpr uint32_t kRetryDelayMs = 3000;
constexpr uint32_t kLoopWaitMs = 200;
// How often the flags are read while the driver waits for a controller.
constexpr uint32_t kFlagLookMs = 200;

constexpr int kCourseLevel = 2;
constexpr int kErrorLevel = 3;

int StateOf(int error) { return error == RESULT_OK ? COMDRV_WORKING : COMDRV_ERROR; }

}  // namespace

CComDrvBase::~CComDrvBase() {
  if (!started_) return;
  host_.report_status(host_.handle, COMDRV_ENDED, RESULT_OK);
  TraceStatus(kCourseLevel, "exit ", error_);
}

int CComDrvBase::RunMainLoop() {
  started_ = true;
  // The host can ask for the end only through its flags, on this thread. So they are also read
  // while a call or a pause waits for a controller, and the end then cuts the wait short: a host
  // that ends a connection never waits for its attempts to connect, nor for a silent peer.
  platform::StopSource ending([this] { return (host_.get_flags(host_.handle) & COMDRV_END) != 0; },
                              kFlagLookMs);
  const platform::StopScope working_for(ending);

  host_.report_status(host_.handle, StateOf(error_), error_);
  for (int retries = 0; !OpenPlc() && retries < kConnectRetries; ++retries) {
    if (!platform::PauseUnlessStopped(kRetryDelayMs)) break;
  }
  host_.report_run_state(host_.handle, COMDRV_PLC_UNKNOWN);
  TraceStatus(kCourseLevel, "running ", error_);

  while (!ending.requested()) {
    const uint32_t flags = host_.get_flags(host_.handle);
    // Seen here or in a wait, the end takes the same way out.
    if ((flags & COMDRV_END) != 0) {
      ending.Request();
      break;
    }
    // So a pass that waits for nothing reads them only once, as does a quick connect.
    ending.Postpone();
    RunPass(flags);
  }
  ClosePlc();
  return StateOf(error_);
}

void CComDrvBase::RunPass(uint32_t flags) {
  const bool wrote = OpenPlc() && Exchange(flags);
  const int error = error_;
  if (error != RESULT_OK) TraceStatus(kErrorLevel, "", error);
  host_.report_status(host_.handle, StateOf(error), error);

  if (error != RESULT_OK) {
    ClosePlc();
    platform::PauseUnlessStopped(kRetryDelayMs);
  } else if (!wrote) {
    host_.wait(host_.handle, kLoopWaitMs);
  }
}

bool CComDrvBase::Exchange(uint32_t flags) {
  if (flags != 0) ControlPlc(flags);
  PollPlcStatus();
  if (ComDrvWriteJob job{}; host_.get_write_job(host_.handle, &job) != 0) {
    if (SetWriteList(job) == 0) return false;
    WriteCycle();
    return true;
  }
  if (ComDrvReadList list{}; host_.get_read_list(host_.handle, &list) != 0) SetReadList(list);
  ReadCycle();
  return false;
}

void CComDrvBase::TraceStatus(int level, const char* moment, int error) const {
  if (debug_level_ < level) return;
  std::array<char, 64> line;
  std::snprintf(line.data(), line.size(), "%sstate=%d err=%d\n", moment, StateOf(error), error);
  platform::WriteDebugOutput(line.data());
}

}  // namespace obrinda::host
