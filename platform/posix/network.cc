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

// For the names and addresses of one host; a larger one is tried when they don't fit.
constexpr size_t kLookupRoom = 1024;
constexpr size_t kMostLookupRoom = 64 << 10;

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

HostNames LookUpHost(const char* name) {
  if (const auto own = OwnHostName(); own && EqualsNoCase(*own, name)) {
    return {.name = *own, .addresses = OwnAddresses()};
  }

  hostent entry{};
  hostent* found = nullptr;
  std::vector<char> room(kLookupRoom);
  int error = 0;
  while (gethostbyname_r(name, &entry, room.data(), room.size(), &found, &error) == ERANGE &&
         room.size() < kMostLookupRoom) {
    room.resize(room.size() * 2);
  }
  if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != sizeof(uint32_t)) {
    return {};
  }

  HostNames names{.name = found->h_name != nullptr ? found->h_name : name};
  for (char** alias = found->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
    names.aliases.emplace_back(*alias);
  }
  for (char** address = found->h_addr_list; *address != nullptr; ++address) {
    uint32_t value = 0;
    std::memcpy(&value, *address, sizeof value);
    AddOnce(names.addresses, value);
  }
  return names;
}

std::optional<uint32_t> ParseIpv4(const char* text) {
  in_addr address{};
  if (inet_aton(text, &address) == 0) return std::nullopt;
  return address.s_addr;
}

}  // namespace obrinda::platform
