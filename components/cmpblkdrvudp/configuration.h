// What the section "CmpBlkDrvUdp" of the settings and the host's adapters say of the interfaces. IP
// addresses and masks are in host order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obrinda::udp {

inline constexpr uint32_t kMaxInterfaces = 5;

struct UdpInterfaceConfig {
  // The configured mask, else that of the adapter with this address, else that of its class.
  uint32_t HostMaskOf(uint32_t address) const;
  bool Matches(uint32_t address) const {
    return ip == address || ip == (address & ~HostMaskOf(address));
  }

  int32_t index = -1;  // Its place among those that are configured.
  uint32_t ip = 0;     // Of the interface, or of its network.
  std::optional<uint32_t> network_mask;
  uint32_t ppp_remote = 0;
  std::optional<uint32_t> port_index;
  std::string name;
};

// Logs what is wrong with them.
std::vector<UdpInterfaceConfig> ReadInterfaceConfigs();

// In ascending order. Empty when the host does not tell.
std::optional<std::vector<uint32_t>> HostAddresses();

std::string IpText(uint32_t ip);

}  // namespace obrinda::udp
