// The main loop of one connection, and what it tells the host about it.
#pragma once

#include <atomic>

#include "obrinda/comdrv.h"
#include "support/scope.h"

namespace obrinda::host {

class CComDrvBase : Pinned {
 public:
  // Tells the host that the driver has ended, once it has heard of it at all.
  virtual ~CComDrvBase();

  // Until the host's flags say so. Answers the last ComDrvState.
  int RunMainLoop();

 protected:
  CComDrvBase(const ComDrvMainParams& host, int debug_level)
      : host_(host), debug_level_(debug_level) {}

  // Whether the controller is connected.
  virtual bool OpenPlc() = 0;
  virtual void ClosePlc() = 0;
  virtual void ReadCycle() = 0;
  virtual void WriteCycle() = 0;
  virtual void SetReadList(const ComDrvReadList& list) = 0;
  // The number of items accepted.
  virtual uint32_t SetWriteList(const ComDrvWriteJob& job) = 0;
  virtual void PollPlcStatus() = 0;
  virtual void ControlPlc(uint32_t flags) = 0;

  const ComDrvMainParams host_;
  // A CVelmorResult, from which the state follows. A thread of CVelmor clears it.
  std::atomic<int> error_ = 0;

 private:
  // Whether it wrote.
  bool Exchange(uint32_t flags);
  void RunPass(uint32_t flags);
  void TraceStatus(int level, const char* moment, int error) const;

  const int debug_level_;
  bool started_ = false;
};

}  // namespace obrinda::host
