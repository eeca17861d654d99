// The host's name and adapters, and the lookup of other hosts. Addresses are in network order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obrinda::platform {

struct AdapterAddress {
  uint32_t address;
  uint32_t mask;
  bool loopback;
};

// Of the adapters that are up, and that OBRINDA_INTERFACES names when it is set.
std::vector<AdapterAddress> AdapterAddresses();

std::optional<std::string> OwnHostName();

struct HostNames {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addresses;
};

// The names as the host table or the name servers give them; no addresses when the name is
// unknown. The host's own name stands for the addresses of its adapters, and for loopback when
// there is no other. Takes as long as the name servers do.
HostNames LookUpHost(const char* name);

std::optional<uint32_t> ParseIpv4(const char* text);

}  // namespace obrinda::platform
