// The ids under which the router logs.
#pragma once

#include "components/cmplog/cmplog.h"

namespace obrinda::router {

inline constexpr ComponentId kRouterId = ComponentId::kCmpRouter;

enum InfoId : int32_t {
  kInfoAddressSet = 1,
  kInfoAddressType = 2,
  kInfoTooMany = 3,
  kInfoRegistered = 4,
  kInfoUnregistered = 5,
  kInfoNoParallelRouting = 6,
  kInfoSecondParent = 7,
  kInfoNoMainNet = 8,
  kInfoNoSubnet = 9,
  kInfoLinkBroadcast = 10,
};

}  // namespace obrinda::router
