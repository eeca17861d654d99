#include "components/cmpblkdrvudp/link.h"

namespace obrinda::udp {

NetworkAddress Link::AddressOf(const Node& node) const {
  NetworkAddress address{.length = address_bytes()};
  uint64_t number = (node.ip & host_mask) | uint64_t{node.port_index} << host_bits();
  for (uint32_t i = address.length; i-- > 0; number >>= 8) {
    address.bytes[i] = static_cast<uint8_t>(number);
  }
  return address;
}

std::optional<Node> Link::NodeAt(const NetworkAddress& address) const {
  uint64_t number = 0;
  for (uint32_t i = 0; i < address.length; ++i) number = number << 8 | address.bytes[i];
  if (address.length == 0 || static_cast<uint32_t>(std::countr_one(number)) >= address_bits()) {
    return std::nullopt;
  }
  return Node{.ip = (own.ip & ~host_mask) | (static_cast<uint32_t>(number) & host_mask),
              .port_index = static_cast<uint32_t>((number >> host_bits()) % kPortCount)};
}

uint32_t HostMaskByClass(uint32_t ip) {
  const uint32_t first_octet = ip >> 24;
  if (first_octet < 127) return 0x00FFFFFF;
  return first_octet >= 128 && first_octet < 192 ? 0x0000FFFF : 0x000000FF;
}

}  // namespace obrinda::udp
