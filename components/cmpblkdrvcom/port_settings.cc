/*
 * Reads the serial ports from the settings, either numbered ones with keys such as Com.0.Port or a
 * single one under ComPort. Each port remembers the prefix of its keys, so that an address changed
 * later is stored under the key it is read from.
 */
#include "components/cmpblkdrvcom/port_settings.h"

#include "components/cmpsettings/cmpsettings.h"
#include "support/text.h"

namespace obrinda::serial {
namespace {

constexpr char kSection[] = "CmpBlkDrvCom";
constexpr char kLocalAddressKey[] = "LocalAddress";
constexpr int kMaxPorts = 3;
constexpr int32_t kDefaultBaudRate = 57600;
constexpr uint32_t kDriverBufferSize = 1024;
constexpr int32_t kDecimal = 10;

PortSettings ReadPort(int32_t number, const std::string& prefix) {
  const auto setting = [&](const char* key, int32_t fallback) {
    return IntSetting(kSection, prefix + key, fallback);
  };
  PortSettings port{
      .line = {.port = static_cast<uint16_t>(number),
               .baud_rate = static_cast<uint32_t>(setting("Baudrate", kDefaultBaudRate)),
               .buffer_size = kDriverBufferSize},
      .name = FindTextSetting(kSection, prefix + "Name").value_or(Format("COM<%d>", number)),
      .local_address = static_cast<uint8_t>(setting(kLocalAddressKey, number)),
      .key_prefix = prefix};
  if (setting("EnableAutoAddressing", 0) != 0) port.mode = LinkMode::kAutoAddressing;
  // Read last, so half-duplex wins when both are switched on.
  if (setting("HalfDuplexAutoNegotiate", 0) != 0) port.mode = LinkMode::kHalfDuplex;
  // In the single-port form these keys are not read, and the defaults stand.
  if (!prefix.empty()) {
    port.line.parity = static_cast<uint8_t>(setting("Parity", kNoParity));
    port.line.stop_bits = static_cast<uint8_t>(setting("Stopbit", kOneStopBit));
    port.rts_toggle = setting("EnableRtsToggleHandshake", 0) != 0;
  }
  return port;
}

}  // namespace

std::vector<PortSettings> ReadPortSettings() {
  std::vector<PortSettings> ports;
  // The first number without a Port key ends the list: with Com.0 and Com.2 but no Com.1, only
  // Com.0 is used.
  for (int n = 0; n < kMaxPorts; ++n) {
    const std::string prefix = Format("Com.%d.", n);
    if (const auto number = FindIntSetting(kSection, prefix + "Port")) {
      ports.push_back(ReadPort(*number, prefix));
    } else if (n == 0) {
      // The first port's key decides between the two forms; they are never mixed.
      if (const auto single = FindIntSetting(kSection, "ComPort")) {
        ports.push_back(ReadPort(*single, ""));
      }
      break;
    }
  }
  return ports;
}

void StoreLocalAddress(const PortSettings& port) {
  // Gives Com.1.LocalAddress for the second port and plain LocalAddress in the single-port form.
  SettgSetIntValue(kSection, (port.key_prefix + kLocalAddressKey).c_str(), port.local_address,
                   kDecimal);
}

}  // namespace obrinda::serial
