// Serial ports. One thread may read a port while another writes it and a third purges it; a port is
// closed only when nobody uses it any more.
#pragma once

#include <memory>

#include "components/cm/types.h"

namespace obrinda {

enum ComStopBits : uint8_t { kOneStopBit = 1, kOneAndAHalfStopBits = 2, kTwoStopBits = 3 };
enum ComParity : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };
enum ComSignal : uint8_t { kSignalOff = 0, kSignalOn = 1, kSignalHandshake = 2, kSignalToggle = 3 };

struct ComPortSettings {
  uint16_t port = 0;
  uint8_t stop_bits = kOneStopBit;  // Any other value leaves them as they are, and so the parity.
  uint8_t parity = kNoParity;
  uint32_t baud_rate = 9600;
  uint32_t timeout_ms = 0;   // Of one transfer; with 0 a read returns after about 1 ms.
  uint32_t buffer_size = 0;  // The system sizes its queues itself.
};

// What the system has no means for (DSR, the limits) is kept and reported, and has no effect.
struct ComPortSettingsEx {
  uint8_t data_bits = 8;
  uint8_t binary = 1;
  uint8_t cts_flow = 0;
  uint8_t dsr_flow = 0;
  uint8_t dtr_control = kSignalOn;
  uint8_t dsr_sensitivity = 0;
  uint8_t rts_control = kSignalOff;
  uint8_t continue_on_xoff = 0;
  uint8_t xon_xoff_output = 0;
  uint8_t xon_xoff_input = 0;
  uint8_t xon = 0x11;
  uint8_t xoff = 0x13;
  uint16_t xon_limit = 0;
  uint16_t xoff_limit = 0;
};

static_assert(sizeof(ComPortSettings) == 16 && sizeof(ComPortSettingsEx) == 16);

Handle SysComOpen(uint16_t port, ResultCode* result);
Handle SysComOpen2(const ComPortSettings* settings, const ComPortSettingsEx* extended,
                   ResultCode* result);
ResultCode SysComClose(Handle port);

// ERR_FAILED, with the settings as they were, for a baud rate or size that the line can't have.
ResultCode SysComSetSettings(Handle port, const ComPortSettings* settings,
                             const ComPortSettingsEx* extended);
ResultCode SysComGetSettings(Handle port, ComPortSettings* settings, ComPortSettingsEx* extended);
ResultCode SysComSetTimeout(Handle port, uint32_t timeout_ms);

// Answer the count, with ERR_TIMEOUT when it is less than `size`. A time-out of 0 means one
// transfer, within the port's own time-out.
uint32_t SysComRead(Handle port, void* buffer, uint32_t size, uint32_t timeout_ms,
                    ResultCode* result);
uint32_t SysComWrite(Handle port, const void* data, uint32_t size, uint32_t timeout_ms,
                     ResultCode* result);
// Discards what is queued; the transfers in progress end with ERR_FAILED.
ResultCode SysComPurge(Handle port);

struct ComPortCloser {
  void operator()(Handle port) const { SysComClose(port); }
};
// A port as the library's own code holds it.
using ComPort = std::unique_ptr<void, ComPortCloser>;

// Null when it can't be opened.
inline ComPort OpenComPort(const ComPortSettings& settings,
                           const ComPortSettingsEx* extended = nullptr) {
  const Handle port = SysComOpen2(&settings, extended, nullptr);
  return ComPort(IsValid(port) ? port : nullptr);
}

}  // namespace obrinda
