// Host names, and addresses as numbers and as text.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "components/syssocket/socket.h"
#include "components/syssocket/socket_table.h"
#include "platform/network.h"
#include "support/byte_order.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMaxHostAddresses = 15;
constexpr size_t kMaxHostAliases = 15;
constexpr size_t kHostNameRoom = 256;
constexpr size_t kAliasTextRoom = 1024;  // For all aliases together, each with its end.

// What a HostEntry points into. Plain data, since a destructor would keep the library from being
// unloaded while the thread lives. Aliases that don't fit are left out.
struct LastLookup {
  std::array<char, kHostNameRoom> name;
  std::array<char, kAliasTextRoom> alias_texts;
  std::array<const char*, kMaxHostAliases + 1> aliases;
  std::array<uint32_t, kMaxHostAddresses> addresses;
  std::array<const uint32_t*, kMaxHostAddresses + 1> list;
};
constinit thread_local LastLookup g_last_lookup{};

template <typename T>
T NetworkOrder(T value) {
  return Load<T>(&value, ByteOrder::kBig);
}

ResultCode GiveText(std::string_view text, char* buffer, int32_t size) {
  CopyText({buffer, static_cast<size_t>(size)}, text);
  return ERR_OK;
}

}  // namespace

uint16_t SysSockHtons(uint16_t value) { return NetworkOrder(value); }
uint32_t SysSockHtonl(uint32_t value) { return NetworkOrder(value); }
uint16_t SysSockNtohs(uint16_t value) { return NetworkOrder(value); }
uint32_t SysSockNtohl(uint32_t value) { return NetworkOrder(value); }

ResultCode SysSockGetHostName(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return ERR_PARAMETER;
  if (!sockets::IsStarted()) return ERR_SOCK_NOT_INITIALISED;
  return CatchingExhaustion(ERR_FAILED, [&] {
    const auto name = platform::OwnHostName();
    return name && CopyText({buffer, static_cast<size_t>(size)}, *name) ? ERR_OK : ERR_FAILED;
  });
}

ResultCode SysSockGetHostByName(const char* name, HostEntry* entry) {
  if (name == nullptr || entry == nullptr) return ERR_PARAMETER;
  *entry = {};
  auto found = CatchingExhaustion({}, [name] { return platform::LookUpHost(name); });
  if (found.addresses.empty()) return ERR_FAILED;
  std::ranges::sort(found.addresses, {}, SysSockNtohl);

  LastLookup lookup{};
  CopyText(lookup.name, found.name);
  size_t alias_count = 0;
  std::span<char> alias_room(lookup.alias_texts);
  for (const std::string& alias : found.aliases) {
    if (alias_count == kMaxHostAliases || alias.size() >= alias_room.size()) break;
    CopyText(alias_room, alias);
    const size_t offset = alias_room.data() - lookup.alias_texts.data();
    lookup.aliases[alias_count++] = &g_last_lookup.alias_texts[offset];
    alias_room = alias_room.subspan(alias.size() + 1);
  }
  for (size_t i = 0; i < std::min(found.addresses.size(), kMaxHostAddresses); ++i) {
    lookup.addresses[i] = found.addresses[i];
    lookup.list[i] = &g_last_lookup.addresses[i];
  }
  g_last_lookup = lookup;
  *entry = {g_last_lookup.name.data(), g_last_lookup.aliases.data(), platform::kFamilyIpv4,
            sizeof(uint32_t), g_last_lookup.list.data()};
  return ERR_OK;
}

ResultCode SysSockInetNtoa(const uint32_t* address, char* buffer, int32_t size) {
  if (address == nullptr || buffer == nullptr || size <= 0) return ERR_PARAMETER;
  return GiveText(IpAddressText(*address), buffer, size);
}

ResultCode SysSockInetAddr(const char* text, uint32_t* address) {
  if (text == nullptr || address == nullptr) return ERR_PARAMETER;
  *address = platform::ParseIpv4(text).value_or(kNoIpAddress);
  return *address != kNoIpAddress ? ERR_OK : ERR_FAILED;
}

ResultCode SysSockGetSubnetMask(const char* address, char* buffer, int32_t size) {
  if (address == nullptr || buffer == nullptr || size <= 0) return ERR_PARAMETER;
  for (const auto& adapter : CatchingExhaustion({}, platform::AdapterAddresses)) {
    if (IpAddressText(adapter.address) == address) {
      return GiveText(IpAddressText(adapter.mask), buffer, size);
    }
  }
  return ERR_FAILED;
}

ResultCode SysSockSetSubnetMask(const char*, const char*) { return ERR_NOT_IMPLEMENTED; }

ResultCode SysSockSetIPAddress(const char*, const char*) { return ERR_OK; }

ResultCode SysSockPing(const char*, uint32_t, uint32_t*) { return ERR_NOT_IMPLEMENTED; }

ResultCode ResolveHostAddress(const char* host, uint32_t* address) {
  if (SysSockInetAddr(host, address) == ERR_OK) return ERR_OK;
  HostEntry entry;
  const ResultCode result = SysSockGetHostByName(host, &entry);
  if (result == ERR_OK) *address = *entry.addresses[0];
  return result;
}

std::string IpAddressText(uint32_t address) {
  const auto bytes = std::bit_cast<std::array<uint8_t, 4>>(address);
  return Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace obrinda
