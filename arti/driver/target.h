// What a channel is opened to: a caller's parameter record, with its host name looked up.
#pragma once

#include <optional>

#include "arti/link/frames.h"
#include "obrinda/arti.h"

namespace obrinda::arti {

struct Target {
  uint32_t driver_type = 0;
  std::optional<uint32_t> address;  // In network order; empty for a host that is not known.
  uint16_t port = 0;
  Route route;
  ARTISerialParams serial{};
};

// May wait for a name server. The record of an unknown driver type is not read.
Target ResolveTarget(uint32_t driver_type, const void* params);

}  // namespace obrinda::arti
