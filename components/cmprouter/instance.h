// One router of this node: a main network that leads to its parent, and the subnets below it.
#pragma once

#include <string>

#include "components/cmprouter/interfaces.h"

namespace obrinda::router {

struct RouterInstance {
  bool knows_parent() const { return parent_neighbour.length != 0; }
  std::span<const InterfaceSlot> subnets() const {
    return std::span(subnet_slots).first(subnet_count);
  }

  uint32_t index = 0;
  std::string name;

  InterfaceSlot main_net;
  uint32_t main_address_bits = 1;
  NetworkAddress main_local_address{.length = 1};
  uint32_t subnet_count = 0;
  std::array<InterfaceSlot, kMaxSubnets> subnet_slots;

  NodeAddress address{.word_count = 1};
  NodeAddress parent;
  NetworkAddress parent_neighbour;
  uint8_t parent_free_bits = 0;
};

}  // namespace obrinda::router
