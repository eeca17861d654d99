#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

uint32_t AddressIn(const sockaddr* address) {
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  return ipv4.sin_addr.s_addr;
}

// The names are separated by commas or blanks. "eth0" also stands for its alias "eth0:1".
bool IsAllowed(std::string_view adapter) {
  std::string_view names = TextOf(std::getenv("OBRINDA_INTERFACES"));
  if (names.empty()) return true;
  while (!names.empty()) {
    const std::string_view name = names.substr(0, names.find_first_of(", "));
    if (name == adapter || name == adapter.substr(0, adapter.find(':'))) return true;
    names.remove_prefix(std::min(names.size(), name.size() + 1));
  }
  return false;
}

void AddOnce(std::vector<uint32_t>& addresses, uint32_t address) {
  if (std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(address);
}

std::vector<uint32_t> OwnAddresses() {
  std::vector<uint32_t> addresses;
  for (const AdapterAddress& adapter : AdapterAddresses()) {
    if (!adapter.loopback) AddOnce(addresses, adapter.address);
  }
  if (addresses.empty()) addresses.push_back(htonl(INADDR_LOOPBACK));
  return addresses;
}

}  // namespace

std::vector<AdapterAddress> AdapterAddresses() {
  const Uncancellable whole;
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return {};
  const ScopeExit release([first] { freeifaddrs(first); });

  std::vector<AdapterAddress> adapters;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (entry->ifa_netmask == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    if (!IsAllowed(entry->ifa_name)) continue;
    adapters.push_back({.address = AddressIn(entry->ifa_addr),
                        .mask = AddressIn(entry->ifa_netmask),
                        .loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0});
  }
  return adapters;
}

std::optional<std::string> OwnHostName() {
  std::array<char, HOST_NAME_MAX + 2> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
  return name.data();
}

std::vector<uint32_t> LookUpHost(const char* name) {
  if (const auto own = OwnHostName(); own && EqualsNoCase(*own, name)) return OwnAddresses();

  const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* first = nullptr;
  if (getaddrinfo(name, nullptr, &wanted, &first) != 0) return {};
  const ScopeExit release([first] { freeaddrinfo(first); });

  std::vector<uint32_t> addresses;
  for (const addrinfo* entry = first; entry != nullptr; entry = entry->ai_next) {
    AddOnce(addresses, AddressIn(entry->ai_addr));
  }
  return addresses;
}

std::optional<uint32_t> ParseIpv4(const char* text) {
  in_addr address{};
  if (inet_aton(text, &address) == 0) return std::nullopt;
  return address.s_addr;
}

}  // namespace obrinda::platform
