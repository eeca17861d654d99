// The driver that runs Level 2 over a serial line.
#pragma once

#include "arti/link/level2.h"
#include "components/syscom/syscom.h"

namespace obrinda::arti {

class ARTIDriverL2Serial final : public ARTIDriverL2 {
 public:
  explicit ARTIDriverL2Serial(const Target& target) : ARTIDriverL2(target, 0) {}
  ~ARTIDriverL2Serial() override { Close(); }

 private:
  Match MatchesLine(const Target& other) const override;
  bool OpenTransport() override;
  void CloseTransport() override { port_.reset(); }
  void Interrupt() override { SysComPurge(port_.get()); }
  void SetTransportTimeout(uint32_t timeout_ms) override;
  size_t ReceiveRaw(ByteSpan buffer) override;
  size_t SendRaw(ByteView data) override;
  void Flush() override { SysComPurge(port_.get()); }

  ComPort port_;
};

}  // namespace obrinda::arti
