#include "components/cmpblkdrvudp/configuration.h"

#include "components/cmpblkdrvudp/link.h"
#include "components/cmpblkdrvudp/messages.h"
#include "components/cmpsettings/cmpsettings.h"
#include "components/syssocket/socket.h"
#include "support/text.h"

namespace obrinda::udp {
namespace {

constexpr char kSection[] = "CmpBlkDrvUdp";
constexpr size_t kMaxNameLength = 23;
constexpr int32_t kAnyPort = -1;

std::string Key(uint32_t number, const char* word) { return Format("itf.%u.%s", number, word); }

std::string ReadText(uint32_t number, const char* word) {
  return FindTextSetting(kSection, Key(number, word)).value_or("");
}

std::optional<uint32_t> ParseIp(const std::string& text) {
  uint32_t ip = 0;
  if (SysSockInetAddr(text.c_str(), &ip) != ERR_OK) return std::nullopt;
  return SysSockNtohl(ip);
}

std::optional<uint32_t> AdapterMask(uint32_t ip) {
  char text[sizeof "255.255.255.255"];
  if (SysSockGetSubnetMask(IpText(ip).c_str(), text, sizeof text) != ERR_OK) return std::nullopt;
  // All ones is a mask, although it is no address.
  return ParseIp(text).value_or(kNoIpAddress);
}

std::optional<uint32_t> ReadMask(uint32_t number) {
  const std::string text = ReadText(number, "networkmask");
  const auto mask = ParseIp(text);
  if (!mask && !text.empty()) {
    LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoBadMask,
           "Invalid network mask <%s> in configuration of interface %u", text.c_str(), number);
  }
  return mask;
}

std::optional<uint32_t> ReadPortIndex(uint32_t number) {
  const int32_t index = IntSetting(kSection, Key(number, "portindex"), kAnyPort);
  if (static_cast<uint32_t>(index) < kPortCount) return index;
  if (index != kAnyPort) {
    LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoBadPortIndex,
           "Invalid port index <%d> in configuration file", index);
  }
  return std::nullopt;
}

uint32_t ReadPppRemote(uint32_t number) {
  const std::string text = ReadText(number, "PPPRemoteAddress");
  const auto remote = ParseIp(text);
  if (!remote) return 0;
  LogAdd(nullptr, kDriverId, kLogInfo, ERR_OK, kInfoPppRemote,
         "PPP remote address set to: <ip-address>%s</ip-address>", text.c_str());
  return *remote;
}

}  // namespace

uint32_t UdpInterfaceConfig::HostMaskOf(uint32_t address) const {
  const auto mask = network_mask ? network_mask : AdapterMask(address);
  return mask ? ~*mask : HostMaskByClass(address);
}

std::vector<UdpInterfaceConfig> ReadInterfaceConfigs() {
  std::vector<UdpInterfaceConfig> configs;
  for (uint32_t number = 0; number < kMaxInterfaces; ++number) {
    const std::string text = ReadText(number, "ipaddress");
    if (text.empty()) continue;
    const auto ip = ParseIp(text);
    if (!ip) {
      LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoBadAddress,
             "Invalid ip address <value>%s</value> in configuration of interface "
             "<interface>%u</interface>",
             text.c_str(), number);
    }
    configs.push_back({.index = static_cast<int32_t>(configs.size()),
                       .ip = ip.value_or(0),
                       .network_mask = ReadMask(number),
                       .ppp_remote = ReadPppRemote(number),
                       .port_index = ReadPortIndex(number),
                       .name = ReadText(number, "name").substr(0, kMaxNameLength)});
  }
  return configs;
}

std::optional<std::vector<uint32_t>> HostAddresses() {
  char name[256];
  HostEntry host;
  if (SysSockGetHostName(name, sizeof name) != ERR_OK ||
      SysSockGetHostByName(name, &host) != ERR_OK) {
    return std::nullopt;
  }
  std::vector<uint32_t> addresses;
  for (auto* address = host.addresses; *address != nullptr; ++address) {
    addresses.push_back(SysSockNtohl(**address));
  }
  return addresses;
}

std::string IpText(uint32_t ip) { return IpAddressText(SysSockHtonl(ip)); }

}  // namespace obrinda::udp
