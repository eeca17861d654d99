#include "components/syscom/syscom.h"

#include <algorithm>
#include <atomic>

#include "components/cm/component.h"
#include "components/cmpeventmgr/provided_event.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace obrinda {
namespace {

using platform::LineSettings;

constexpr uint32_t kReadGapMs = 1;
// Ten bits to the byte, in milliseconds.
constexpr uint32_t kByteMsTimesBaud = 10000;
// For a write on a port without a time-out: a line that takes nothing must not hold a thread.
constexpr uint32_t kStalledWriteMs = 2000;

struct ComPortHandle {
  std::unique_ptr<platform::SerialPort> line;
  ComPortSettings settings;
  ComPortSettingsEx extended;
  std::atomic<uint32_t> timeout_ms = 0;
  std::atomic<uint32_t> ms_per_byte = 0;
};

ComPortHandle& PortOf(Handle port) { return *static_cast<ComPortHandle*>(port); }

uint32_t MsPerByte(uint32_t baud_rate) { return kByteMsTimesBaud / baud_rate + 1; }

uint32_t TimeFor(size_t bytes, uint32_t ms_per_byte, uint32_t constant_ms) {
  const uint64_t ms = uint64_t{ms_per_byte} * bytes + constant_ms;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, platform::kForever - 1));
}

ComPortSettingsEx WithoutFlowControl(ComPortSettingsEx extended) {
  extended.data_bits = 8;
  extended.binary = 1;
  extended.dtr_control = kSignalOn;
  extended.rts_control = kSignalOff;
  extended.cts_flow = extended.dsr_flow = 0;
  extended.xon_xoff_output = extended.xon_xoff_input = 0;
  return extended;
}

LineSettings LineOf(const ComPortSettings& settings, const ComPortSettingsEx& extended) {
  return {.baud_rate = settings.baud_rate,
          .data_bits = extended.data_bits,
          .parity = LineSettings::Parity{settings.parity},
          .long_stop = settings.stop_bits != kOneStopBit,
          .dtr = static_cast<LineSettings::Signal>(extended.dtr_control & kSignalToggle),
          .rts = static_cast<LineSettings::Signal>(extended.rts_control & kSignalToggle),
          .cts_flow = extended.cts_flow != 0,
          .xon_xoff_output = extended.xon_xoff_output != 0,
          .xon_xoff_input = extended.xon_xoff_input != 0,
          .xon = extended.xon,
          .xoff = extended.xoff};
}

// `step` takes the count so far and the time left, and answers how many more bytes it moved.
template <typename Step>
uint32_t Transfer(uint32_t size, uint32_t timeout_ms, ResultCode* result, Step step) {
  const platform::Deadline deadline(timeout_ms);
  uint32_t done = 0;
  while (done < size) {
    const std::optional<size_t> moved =
        CatchingExhaustion(std::nullopt, [&] { return step(done, deadline.remaining_ms()); });
    if (!moved) return Answer(done, result, ERR_FAILED);
    done += *moved;
    if (deadline.passed()) break;
  }
  return Answer(done, result, done == size ? ERR_OK : ERR_TIMEOUT);
}

// Programs may listen to them, but nothing is ever posted.
constinit ProvidedEvent g_events[] = {{0x00010001, ComponentId::kSysCom},
                                      {0x00010002, ComponentId::kSysCom}};

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) std::ranges::for_each(g_events, &ProvidedEvent::Create);
  if (hook == CH_EXIT2) std::ranges::for_each(g_events, &ProvidedEvent::Delete);
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysComOpen>("syscomopen"),
    Wrapper<SysComOpen2>("syscomopen2"),
    Wrapper<SysComSetSettings>("syscomsetsettings"),
    Wrapper<SysComGetSettings>("syscomgetsettings"),
    Wrapper<SysComClose>("syscomclose"),
    Wrapper<SysComRead>("syscomread"),
    Wrapper<SysComWrite>("syscomwrite"),
    Wrapper<SysComPurge>("syscompurge"),
    Wrapper<SysComSetTimeout>("syscomsettimeout"),
    OBRINDA_FUNCTION(SysComOpen),
    OBRINDA_FUNCTION(SysComOpen2),
    OBRINDA_FUNCTION(SysComSetSettings),
    OBRINDA_FUNCTION(SysComGetSettings),
    OBRINDA_FUNCTION(SysComClose),
    OBRINDA_FUNCTION(SysComRead),
    OBRINDA_FUNCTION(SysComWrite),
    OBRINDA_FUNCTION(SysComPurge),
    OBRINDA_FUNCTION(SysComSetTimeout),
};
constexpr Component kSysCom{.id = ComponentId::kSysCom, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode SysCom__Entry(ComponentInitRecord* record) {
  return Attach<kSysCom>(record);
}

Handle SysComOpen(uint16_t port, ResultCode* result) {
  if (static_cast<int16_t>(port) <= 0) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    auto opened = std::make_unique<ComPortHandle>();
    opened->line = platform::SerialPort::Open(port);
    if (!opened->line) return Answer(kInvalidHandle, result, ERR_FAILED);
    opened->settings.port = port;
    return Answer(opened.release(), result, ERR_OK);
  });
}

Handle SysComOpen2(const ComPortSettings* settings, const ComPortSettingsEx* extended,
                   ResultCode* result) {
  if (settings == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const Handle port = SysComOpen(settings->port, nullptr);
  if (SysComSetSettings(port, settings, extended) == ERR_OK) return Answer(port, result, ERR_OK);
  SysComClose(port);
  return Answer(kInvalidHandle, result, ERR_FAILED);
}

ResultCode SysComClose(Handle port) {
  if (!IsValid(port)) return ERR_PARAMETER;
  const std::unique_ptr<ComPortHandle> closed(&PortOf(port));
  return ERR_OK;
}

ResultCode SysComSetSettings(Handle port, const ComPortSettings* settings,
                             const ComPortSettingsEx* extended) {
  if (!IsValid(port) || settings == nullptr || settings->baud_rate == 0) return ERR_PARAMETER;
  ComPortHandle& it = PortOf(port);
  // A code that isn't known leaves the line as it is now.
  ComPortSettings next;
  ComPortSettingsEx present_extended;
  SysComGetSettings(port, &next, &present_extended);
  next.baud_rate = settings->baud_rate;
  if (settings->parity <= kEvenParity) next.parity = settings->parity;
  if (settings->stop_bits >= kOneStopBit && settings->stop_bits <= kTwoStopBits) {
    next.stop_bits = settings->stop_bits;
  }
  const ComPortSettingsEx next_extended =
      extended != nullptr ? *extended : WithoutFlowControl(present_extended);

  it.line->Purge();
  if (!it.line->Configure(LineOf(next, next_extended))) return ERR_FAILED;
  it.settings = next;
  it.extended = next_extended;
  it.ms_per_byte = MsPerByte(next.baud_rate);
  return SysComSetTimeout(port, settings->timeout_ms);
}

// What the line has now, where another program may have changed it since; what the system holds
// no state of (signal modes, DSR, limits, one stop bit and a half) stays as last set.
ResultCode SysComGetSettings(Handle port, ComPortSettings* settings, ComPortSettingsEx* extended) {
  if (!IsValid(port)) return ERR_PARAMETER;
  const ComPortHandle& it = PortOf(port);
  ComPortSettings present = it.settings;
  ComPortSettingsEx present_extended = it.extended;
  if (const auto line = CatchingExhaustion(std::nullopt, [&] { return it.line->Settings(); })) {
    present.baud_rate = line->baud_rate;
    present.parity = static_cast<uint8_t>(line->parity);
    if (!line->long_stop) {
      present.stop_bits = kOneStopBit;
    } else if (present.stop_bits != kOneAndAHalfStopBits) {
      present.stop_bits = kTwoStopBits;
    }
    present_extended.data_bits = line->data_bits;
    // The same wire serves a handshake on RTS.
    present_extended.cts_flow = line->cts_flow && (it.extended.cts_flow != 0 ||
                                                   it.extended.rts_control != kSignalHandshake);
    present_extended.xon_xoff_output = line->xon_xoff_output;
    present_extended.xon_xoff_input = line->xon_xoff_input;
    present_extended.xon = line->xon;
    present_extended.xoff = line->xoff;
  }
  present.timeout_ms = 0;
  present.buffer_size = 0;
  if (settings != nullptr) *settings = present;
  if (extended != nullptr) *extended = present_extended;
  return ERR_OK;
}

ResultCode SysComSetTimeout(Handle port, uint32_t timeout_ms) {
  if (!IsValid(port)) return ERR_PARAMETER;
  PortOf(port).timeout_ms = timeout_ms;
  if (timeout_ms == 0) PortOf(port).ms_per_byte = 0;
  return ERR_OK;
}

uint32_t SysComRead(Handle port, void* buffer, uint32_t size, uint32_t timeout_ms,
                    ResultCode* result) {
  if (!IsValid(port) || buffer == nullptr) return Answer(0, result, ERR_PARAMETER);
  ComPortHandle& it = PortOf(port);
  return Transfer(size, timeout_ms, result, [&](uint32_t done, uint32_t left_ms) {
    const ByteSpan rest(static_cast<uint8_t*>(buffer) + done, size - done);
    const uint32_t port_ms = TimeFor(rest.size(), it.ms_per_byte, it.timeout_ms);
    // Coming back empty-handed before the caller's time is up would only cost a wake-up.
    return it.line->Read(rest, std::max({port_ms, left_ms, kReadGapMs}), kReadGapMs);
  });
}

uint32_t SysComWrite(Handle port, const void* data, uint32_t size, uint32_t timeout_ms,
                     ResultCode* result) {
  if (!IsValid(port) || data == nullptr) return Answer(0, result, ERR_PARAMETER);
  ComPortHandle& it = PortOf(port);
  return Transfer(size, timeout_ms, result, [&](uint32_t done, uint32_t) {
    const ByteView rest = AsBytes(data, size).subspan(done);
    const uint32_t constant_ms = it.timeout_ms;
    const auto written = it.line->Write(
        rest, constant_ms != 0
                  ? TimeFor(rest.size(), it.ms_per_byte, constant_ms)
                  : TimeFor(rest.size(), MsPerByte(it.settings.baud_rate), kStalledWriteMs));
    return written != 0u ? written : std::nullopt;
  });
}

ResultCode SysComPurge(Handle port) {
  if (!IsValid(port)) return ERR_PARAMETER;
  PortOf(port).line->Purge();
  return ERR_OK;
}

}  // namespace obrinda
