// The ids under which the UDP block driver logs.
#pragma once

#include "components/cmplog/cmplog.h"

namespace obrinda::udp {

inline constexpr ComponentId kDriverId = ComponentId::kCmpBlkDrvUdp;

enum InfoId : int32_t {
  kInfoException = 1,
  kInfoBadAddress = 2,
  kInfoBadMask = 4,
  kInfoBadPortIndex = 5,
  kInfoInterface = 6,
  kInfoNoPort = 7,
  kInfoNoSocket = 8,
  kInfoPppRemote = 9,
  kInfoPppMismatch = 10,
};

}  // namespace obrinda::udp
