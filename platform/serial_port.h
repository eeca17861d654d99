// A serial line, for this process alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "support/bytes.h"
#include "support/scope.h"

namespace obrinda::platform {

struct LineSettings {
  enum class Parity : uint8_t { kNone, kOdd, kEven };
  enum class Signal : uint8_t { kOff, kOn, kHandshake, kToggle };

  uint32_t baud_rate = 9600;
  uint8_t data_bits = 8;
  Parity parity = Parity::kNone;
  bool long_stop = false;  // More than one stop bit.
  Signal dtr = Signal::kOn;
  Signal rts = Signal::kOff;
  bool cts_flow = false;
  bool xon_xoff_output = false;
  bool xon_xoff_input = false;
  uint8_t xon = 0x11;
  uint8_t xoff = 0x13;
};

// One thread may read while another writes and a third purges.
class SerialPort : Pinned {
 public:
  // Port n is ttyS(n-1), or the device that OBRINDA_COMn names. Null when refused or in use. The
  // line keeps its rate, framing and flow control, and passes bytes as they are.
  static std::unique_ptr<SerialPort> Open(uint16_t number);
  virtual ~SerialPort() = default;

  // False for a baud rate or a character size that the system does not have.
  virtual bool Configure(const LineSettings& settings) = 0;
  // The line as the system has it now, with a baud rate of 0 for one outside the list; nothing when
  // the system can't say. The system holds no mode of DTR and RTS: they come back as defaults.
  virtual std::optional<LineSettings> Settings() = 0;

  // Both answer the count, or nothing when the line failed or was purged meanwhile. A read that has
  // begun also ends when no further byte comes for `gap_ms`, which may be kForever.
  virtual std::optional<size_t> Read(ByteSpan buffer, uint32_t timeout_ms, uint32_t gap_ms) = 0;
  virtual std::optional<size_t> Write(ByteView data, uint32_t timeout_ms) = 0;

  // Discards what is queued in both directions, and ends the transfers in progress.
  virtual void Purge() = 0;
};

}  // namespace obrinda::platform
