#include "components/cmprouter/settings.h"

#include "components/cmprouter/addressing.h"
#include "components/cmprouter/messages.h"
#include "components/cmpsettings/cmpsettings.h"
#include "support/text.h"

namespace obrinda::router {
namespace {

constexpr char kSection[] = "CmpRouter";
constexpr int32_t kMostInstances = 14;
constexpr int32_t kDefaultMaxInstances = 8;
constexpr int32_t kDefaultAddressIntervalS = 60;
constexpr size_t kMaxNameLength = 19;

constexpr std::string_view kAnyEthernet = "ether x";
constexpr std::string_view kEthernetPrefix = "ether ";

std::string ReadName(const std::string& key) {
  return FindTextSetting(kSection, key, kMaxNameLength).value_or("");
}

NetworkSettings ReadNetwork(const std::string& name_key, const std::string& prefix) {
  NetworkSettings settings{.interface_name = ReadName(name_key)};
  settings.inactivity_timeout_s = IntSetting(kSection, prefix + ".InactivityTimeout", 0);
  settings.address_interval_s =
      IntSetting(kSection, prefix + ".AddressUpdateInterval", kDefaultAddressIntervalS);
  return settings;
}

}  // namespace

RouterSettings RouterSettings::Read() {
  const int32_t fixed = std::clamp(IntSetting(kSection, "NumRouters", 1), 1, kMostInstances);
  const int32_t most =
      std::clamp(IntSetting(kSection, "MaxRouters", kDefaultMaxInstances), fixed, kMostInstances);
  return {.fixed_instances = static_cast<uint32_t>(fixed),
          .max_instances = static_cast<uint32_t>(most),
          .loop_detection = IntSetting(kSection, "EnableLoopDetection", 1) != 0,
          .parallel_routing = IntSetting(kSection, "EnableParallelRouting", 0) != 0};
}

NetworkSettings NetworkSettings::OfMainNet(uint32_t instance) {
  const std::string key = Format("%u.MainNet", instance);
  return ReadNetwork(key, key);
}

NetworkSettings NetworkSettings::OfSubnet(uint32_t instance, uint32_t subnet) {
  const std::string prefix = Format("%u.Subnet.%u", instance, subnet);
  return ReadNetwork(prefix + ".Interface", prefix);
}

bool NetworkSettings::Names(std::string_view interface) const {
  if (interface_name == kAnyEthernet) return interface.starts_with(kEthernetPrefix);
  return !interface_name.empty() && interface == interface_name;
}

std::string ReadInstanceName(uint32_t instance) { return ReadName(Format("%u.Name", instance)); }

uint32_t ReadSubnetCount(uint32_t instance) {
  const uint32_t count = std::max(IntSetting(kSection, Format("%u.NumSubnets", instance), 0), 0);
  if (count <= kMaxSubnets) return count;
  LogAdd(nullptr, kRouterId, kLogError, ERR_NO_MEMORY, kInfoTooMany,
         "Number of subnets for router %u exceeds the maximum number of %u subnets. Ignoring %u "
         "subnet declarations.",
         instance, kMaxSubnets, count - kMaxSubnets);
  return kMaxSubnets;
}

}  // namespace obrinda::router
