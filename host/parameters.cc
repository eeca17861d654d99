#include "host/parameters.h"

#include <algorithm>
#include <cstdlib>

#include "support/text.h"

namespace obrinda::host {
namespace {

enum Field : int {
  kInterfaceField = 0,
  kTimeoutField = 2,
  kDebugLevelField = 5,
  kAddressField = 6,
  kNodeAddressField = 8,
  kPrefixField = 9,
};
constexpr size_t kMaxFieldLength = 80;
constexpr int64_t kMaxTimeoutSeconds = INT32_MAX / 1000;

enum ParameterId : uint32_t { kPortId = 1000, kAddressId = 1001, kPingId = 1004 };
constexpr int32_t kV2Port = 1200;
constexpr uint32_t kGatewayPort = 1217;
constexpr uint32_t kBufferSize = 40000;

// Empty when absent.
std::string FieldOf(std::string_view text, Field field) {
  for (int i = 0; i < field; ++i) {
    const size_t tab = text.find('\t');
    if (tab == text.npos) return {};
    text.remove_prefix(tab + 1);
  }
  return std::string(text.substr(0, std::min(text.find_first_of("\t\r\n"), kMaxFieldLength)));
}

int64_t NumberOf(std::string_view text, Field field) {
  return std::strtoll(FieldOf(text, field).c_str(), nullptr, 10);
}

// Either may be the other cut short.
bool Matches(std::string_view field, std::string_view name) {
  return StartsWithNoCase(field, name) || StartsWithNoCase(name, field);
}

}  // namespace

Parameters ParseParameters(std::string_view text) {
  Parameters parameters{.address = FieldOf(text, kAddressField),
                        .node_address = FieldOf(text, kNodeAddressField),
                        .prefix = FieldOf(text, kPrefixField)};
  std::ranges::transform(parameters.prefix, parameters.prefix.begin(), ToUpper<char>);

  const std::string interface = FieldOf(text, kInterfaceField);
  if (!interface.empty() && (Matches(interface, "ARTI") || !Matches(interface, "GATEWAY3"))) {
    parameters.interface_type = IT_ARTI;
  }
  // Taken as unsigned, a negative time would hold the host's thread for weeks.
  if (const int64_t seconds = NumberOf(text, kTimeoutField); seconds > 0) {
    parameters.timeout_ms = static_cast<uint32_t>(std::min(seconds, kMaxTimeoutSeconds) * 1000);
  }
  if (const int64_t level = NumberOf(text, kDebugLevelField);
      level >= 0 && level <= kHighestDebugLevel) {
    parameters.debug_level = static_cast<int>(level);
  }
  return parameters;
}

std::optional<Configuration> ConfigurationOf(const Parameters& parameters) {
  const bool v2 = parameters.interface_type == IT_ARTI;
  if (parameters.address.empty() || (!v2 && parameters.node_address.empty())) return std::nullopt;

  PlcConfig plc{.interface_type = parameters.interface_type,
                .logging = parameters.debug_level == kHighestDebugLevel,
                .timeout = parameters.timeout_ms,
                .tries = 1,
                .waittime = parameters.timeout_ms,
                // One attempt in the background; the main loop makes all further ones.
                .reconnecttime = INT32_MAX,
                .buffersize = kBufferSize};
  if (v2) {
    return Configuration{plc,
                         {.name = "Tcp/Ip (Level 2 Route)",
                          .parameters = {{kAddressId, "Address", parameters.address},
                                         {kPortId, "Port", kV2Port},
                                         {kPingId, "Ping", 1}}}};
  }
  plc.gateway = GatewayConnection{"Tcp/Ip", parameters.address, kGatewayPort};
  return Configuration{plc, {.parameters = {{kAddressId, "Address", parameters.node_address}}}};
}

}  // namespace obrinda::host
