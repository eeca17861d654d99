// How the nodes of an IPv4 network are numbered: by the host part of their IP address, with the
// index of their port above it. IP addresses and masks are in host order.
#pragma once

#include <bit>
#include <optional>

#include "components/cmprouter/cmprouter.h"

namespace obrinda::udp {

inline constexpr uint16_t kFirstPort = 1740;
inline constexpr uint32_t kPortBits = 2;
inline constexpr uint32_t kPortCount = 1 << kPortBits;
inline constexpr uint32_t kLoopbackIp = 0x7F000001;

struct Node {
  uint32_t ip = 0;
  uint32_t port_index = 0;

  bool operator==(const Node&) const = default;
};

struct Link {
  uint32_t host_bits() const { return std::popcount(host_mask); }
  uint32_t address_bits() const { return host_bits() + kPortBits; }
  uint32_t address_bytes() const { return (address_bits() + 7) / 8; }
  bool has_contiguous_mask() const { return (host_mask & (host_mask + 1)) == 0; }
  bool Contains(uint32_t ip) const { return ((ip ^ own.ip) & ~host_mask) == 0; }

  NetworkAddress AddressOf(const Node& node) const;
  // For an address of this link's length, or of none. Empty when it stands for all nodes.
  std::optional<Node> NodeAt(const NetworkAddress& address) const;

  Node own;
  uint32_t host_mask = 0;
  uint32_t ppp_remote = 0;  // 0 unless the link is point-to-point.
};

// For an address whose adapter tells no mask.
uint32_t HostMaskByClass(uint32_t ip);

}  // namespace obrinda::udp
