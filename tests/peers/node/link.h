// What carries the packets of a stand-in V3 node.
#pragma once

#include <functional>

#include "tests/peers/common/packing.h"

namespace obrinda::peers::v3 {

// A neighbour's address is its number on the link, high byte first; an empty one means all of them.
class NodeLink {
 public:
  using Receiver = std::function<void(OctetView from, OctetView packet)>;

  virtual ~NodeLink() = default;

  virtual Octets address() const = 0;
  virtual uint32_t address_bits() const = 0;

  // Each is called once. Between the two the receiver is called on threads of the link's own, with
  // no lock held that Send takes.
  virtual void Start(Receiver receiver) = 0;
  virtual void Stop() = 0;

  // For one thread at a time. A packet that can't be sent is lost.
  virtual void Send(OctetView to, OctetView packet) = 0;
};

}  // namespace obrinda::peers::v3
