// The section "CmpRouter" of the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace obrinda::router {

struct RouterSettings {
  static RouterSettings Read();

  uint32_t fixed_instances = 0;  // These exist with or without an interface.
  uint32_t max_instances = 0;
  bool loop_detection = false;
  bool parallel_routing = false;
};

// Of an instance's main network or one of its subnets.
struct NetworkSettings {
  static NetworkSettings OfMainNet(uint32_t instance);
  static NetworkSettings OfSubnet(uint32_t instance, uint32_t subnet);

  bool Names(std::string_view interface) const;

  std::string interface_name;
  uint32_t inactivity_timeout_s = 0;
  uint32_t address_interval_s = 0;
};

std::string ReadInstanceName(uint32_t instance);
// No more than an instance can have; a larger number is logged.
uint32_t ReadSubnetCount(uint32_t instance);

}  // namespace obrinda::router
