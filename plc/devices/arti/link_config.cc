#include "plc/devices/arti/link_config.h"

#include <algorithm>
#include <array>

#include "arti/client/service_messages.h"
#include "components/syscom/syscom.h"
#include "plc/config/records.h"

namespace obrinda {
namespace {

// For a device name that no driver has; the open refuses it.
constexpr uint32_t kGenericDriver = 5;
constexpr uint16_t kDefaultPort = 1200;
constexpr size_t kComPrefixLength = 3;

// By index; any other rate counts as the next one, 115200.
constexpr std::array<int32_t, 5> kBaudRates = {4800, 9600, 19200, 38400, 57600};

// The device parameters of either source.
struct IniParameters {
  const PlcIni& ini;
  std::string Text(std::string_view name) const { return ini.TextParameter(name).value_or(""); }
  int32_t Int(std::string_view name, int32_t fallback) const {
    return ini.IntParameter(name, fallback);
  }
};

struct RecordParameters {
  const PlcDeviceDesc* device;
  std::string Text(std::string_view name) const {
    return DeviceDescGetString(name, device).value_or("");
  }
  int32_t Int(std::string_view name, int32_t fallback) const {
    return DeviceDescGetInt(name, fallback, device);
  }
};

uint32_t DriverType(std::string_view device, uint32_t otherwise) {
  if (device == "Tcp/Ip (Level 2 Route)") return ARTI_DRIVER_L2_ROUTE_TCP;
  if (device == "Tcp/Ip (Level 4)" || device == "Tcp/Ip") return ARTI_DRIVER_L4_TCP;
  if (device == "Tcp/Ip (Level 2)") return ARTI_DRIVER_L2_TCP;
  if (device == "Serial (RS232)") return ARTI_DRIVER_L2_SERIAL;
  return otherwise;
}

// "COM2" and a bare "2" both give 1.
uint32_t PortIndex(std::string_view port) {
  if (port.empty()) return 0;
  if (port.size() > kComPrefixLength) port.remove_prefix(kComPrefixLength);
  return static_cast<uint32_t>(ParseIniInt(port)) - 1;
}

uint32_t Parity(std::string_view text) {
  if (text == "Odd") return kOddParity;
  return text == "Even" ? kEvenParity : kNoParity;
}

// 0 leaves the port's own setting.
uint32_t StopBitsCode(int32_t stop_bits) {
  if (stop_bits == 1) return kOneStopBit;
  return stop_bits == 2 ? kTwoStopBits : 0;
}

template <typename Parameters>
void ReadParameters(const Parameters& parameters, ArtiLinkConfig& link) {
  if (link.driver_type == ARTI_DRIVER_L2_SERIAL) {
    const auto* rate = std::ranges::find(kBaudRates, parameters.Int("Baudrate", kBaudRates[0]));
    link.serial = {PortIndex(parameters.Text("Port")),
                   static_cast<uint32_t>(rate - kBaudRates.begin()),
                   Parity(parameters.Text("Parity")), StopBitsCode(parameters.Int("Stop bits", 1))};
  } else {
    link.address = parameters.Text("Address");
    link.port = static_cast<uint16_t>(parameters.Int("Port", 0));
    link.ping = static_cast<uint16_t>(parameters.Int("Ping", 1));
    link.target_id = parameters.Int("TargetId", 0);
  }
  link.symbol_file = parameters.Text("SymbolFile");
  link.symbol_directory = parameters.Text("SymbolFilePath");
  link.direct_addresses_only = parameters.Int("DirectAddressesOnly", 0) != 0;
}

}  // namespace

ArtiLinkConfig ArtiLinkConfig::FromIni(const PlcIni& ini) {
  ArtiLinkConfig link;
  link.max4version = ini.Int("max4version", 0);
  if (link.max4version != 0) link.hw_type = arti::kHardwareMax4;
  if (const auto device = ini.Text("device")) {
    link.driver_type = DriverType(*device, kGenericDriver);
    ReadParameters(IniParameters{ini}, link);
    link.motorola = !ini.TextParameter("Motorola byteorder").value_or("No").starts_with("No");
  }

  link.project_path = ini.Text("project").value_or("");
  if (!link.project_path.empty() && link.project_path.find_first_of("\\/") == std::string::npos) {
    link.project_path.insert(
        0, link.symbol_directory.empty() ? ini.directory() : link.symbol_directory);
  }
  return link;
}

ArtiLinkConfig ArtiLinkConfig::FromRecords(const PlcConfig* config, const PlcDeviceDesc* device) {
  ArtiLinkConfig link;
  if (config != nullptr) {
    if (config->device == "ElauMaX4") link.hw_type = arti::kHardwareMax4;
    link.max4version = config->max4version;
    link.project_path = config->project;
  }
  if (device != nullptr) {
    link.driver_type = DriverType(device->name, 0);
    ReadParameters(RecordParameters{device}, link);
    link.motorola = static_cast<uint8_t>(DeviceDescGetInt("Motorola byteorder", 0, device)) != 0;
  }
  return link;
}

ArtiLinkConfig ArtiLinkConfig::Local() {
  return {.driver_type = ARTI_DRIVER_L2_ROUTE_TCP, .address = "localhost", .port = kDefaultPort};
}

ARTIDriverDesc ArtiLinkConfig::Description() const {
  ARTIDriverDesc description{};
  description.type = driver_type;
  const ARTITcpParams tcp{address.c_str(), port, ping};
  if (driver_type == ARTI_DRIVER_L2_ROUTE_TCP) {
    description.params.route_tcp = {0, target_id, tcp};
  } else if (driver_type == ARTI_DRIVER_L2_SERIAL) {
    description.params.serial = serial;
  } else {
    description.params.tcp = tcp;
  }
  return description;
}

}  // namespace obrinda
