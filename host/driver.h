// The driver object: one connection of the host, carried by a CVelmor. All but Notify runs on the
// host's thread.
#pragma once

#include <memory>
#include <optional>

#include "host/driver_base.h"
#include "host/parameters.h"
#include "host/request_lists.h"
#include "platform/clock.h"

namespace obrinda::host {

class CComDrvAccess final : public CVelmor {
 public:
  explicit CComDrvAccess(const Configuration& configuration)
      : CVelmor(&configuration.plc, &configuration.device, OBRINDA_INVALID_HANDLE) {}
};

class CComDrv final : public CComDrvBase, public CNotifyCallback {
 public:
  CComDrv(const ComDrvMainParams& host, const Parameters& parameters);

 private:
  struct Session {
    Session(const Configuration& configuration, const ComDrvMainParams& host,
            const ComDrvSymbolTable& symbols)
        : plc(configuration), reads(host, plc, symbols), writes(host, plc, symbols) {}

    CComDrvAccess plc;
    CComDrvReadList reads;
    CComDrvWriteList writes;
  };

  bool OpenPlc() override;
  void ClosePlc() override;
  void ReadCycle() override;
  void WriteCycle() override;
  void SetReadList(const ComDrvReadList& list) override;
  uint32_t SetWriteList(const ComDrvWriteJob& job) override;
  void PollPlcStatus() override;
  void ControlPlc(uint32_t flags) override;
  int Notify(CVelmor* plc, NotifyKind kind, intptr_t value) override;

  void CloseUnlessOk(int result);

  const uint32_t connect_timeout_ms_;
  ComDrvSymbolTable symbols_;
  std::atomic<bool> connected_ = false;
  platform::Deadline next_poll_{0};
  int run_state_ = COMDRV_PLC_UNKNOWN;
  // Empty without an address. The last member, since its CVelmor notifies until it is gone.
  std::optional<Session> session_;
};

}  // namespace obrinda::host
