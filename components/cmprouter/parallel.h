// Parallel routing: each instance sees the main networks of the others as subnets of its own, with
// numbers from a common base on.
#pragma once

#include "components/cmprouter/instance.h"

namespace obrinda::router {

// Empty when the real subnets leave too few numbers.
std::optional<uint32_t> ParallelBase(std::span<const RouterInstance> instances);

// The packet as the other instance must see it; a broadcast keeps its empty receiver. Empty when an
// address or the packet would be too long.
std::optional<Packet> RewriteFor(const RouterInstance& to, const RouterInstance& from,
                                 uint32_t base, const Packet& packet, PacketBuffer& buffer);

}  // namespace obrinda::router
