// Building the instances, and binding interfaces to them as they come and go.
#include "components/cmprouter/messages.h"
#include "components/cmprouter/parallel.h"
#include "components/cmprouter/router.h"

namespace obrinda::router {
namespace {

void Bind(RouterInterfaceEntry& entry, const RouterInstance& instance, bool subnet,
          const NetworkSettings& settings) {
  entry.owner = instance.index;
  entry.layout = LinkLayout::Of(entry.info, subnet);
  entry.inactivity_timeout_s = settings.inactivity_timeout_s;
  entry.address_timer = {.interval_s = settings.address_interval_s};
}

}  // namespace

void Router::Configure() {
  settings_ = RouterSettings::Read();
  try {
    instances_.resize(settings_.max_instances);
  } catch (const std::bad_alloc&) {
    LogAdd(nullptr, kRouterId, kLogError, ERR_NO_MEMORY, kInfoTooMany,
           "Not enough memory to create %u router instances", settings_.max_instances);
  }
}

void Router::Start() {
  started_ = !instances_.empty();
  if (started_) BuildInstancesFrom(0);
}

ResultCode Router::AddInterface(const NetworkInterfaceInfo& info,
                                const OnDemandParameter& parameter, uint32_t* handle) {
  const uint32_t added = interfaces_.Add(info, parameter);
  // A driver that is told of a failure must not be called later.
  ScopeExit take_back([&] {
    interfaces_.Remove(added);
    Unbind(added);
  });
  *handle = added;
  LogAdd(nullptr, kRouterId, kLogInfo, ERR_OK, kInfoRegistered, "Network interface <%s> registered",
         interfaces_.Find(added)->info.name.data());
  if (started_ && !BindToFixedInstance(added)) BuildInstancesFrom(settings_.fixed_instances);
  take_back.Dismiss();
  return ERR_OK;
}

ResultCode Router::RemoveInterface(uint32_t handle) {
  if (interfaces_.Find(handle) == nullptr) return ERR_PARAMETER;
  const RouterInterfaceEntry removed = *interfaces_.Find(handle);
  interfaces_.Remove(handle);
  Unbind(handle);
  LogAdd(nullptr, kRouterId, kLogInfo, ERR_OK, kInfoUnregistered,
         "Network interface <%s> unregistered", removed.info.name.data());
  if (started_ && (!removed.owner || *removed.owner >= settings_.fixed_instances)) {
    BuildInstancesFrom(removed.owner.value_or(0));
  }
  return ERR_OK;
}

void Router::BuildInstancesFrom(uint32_t first) {
  interfaces_.DisownFrom(first);
  instance_count_ = std::min(first, instance_count_);
  while (instance_count_ < instances_.size() && BuildInstance(instance_count_)) ++instance_count_;

  if (!settings_.parallel_routing) return;
  parallel_base_ = ParallelBase(instances());
  if (!parallel_base_) {
    LogAdd(nullptr, kRouterId, kLogWarning, ERR_NO_MEMORY, kInfoNoParallelRouting,
           "Disabling parallel routing. All available subnet IDs are taken by real subnets");
  }
}

bool Router::BuildInstance(uint32_t index) {
  const auto main = NetworkSettings::OfMainNet(index);
  const bool named = !main.interface_name.empty();
  const InterfaceSlot main_net = named ? FindNamed(main) : FindUnused();
  if (!named && !main_net && index >= settings_.fixed_instances) return false;

  RouterInstance& instance = instances_[index];
  instance = {.index = index, .name = ReadInstanceName(index)};
  if (main_net) {
    BindMainNet(instance, *main_net, main);
  } else if (named) {
    LogAdd(nullptr, kRouterId, kLogInfo, ERR_NO_OBJECT, kInfoNoMainNet,
           "Network interface for mainnet <%s> not found", main.interface_name.c_str());
  }

  instance.subnet_count = ReadSubnetCount(index);
  for (uint32_t subnet = 0; subnet < instance.subnet_count; ++subnet) {
    const auto settings = NetworkSettings::OfSubnet(index, subnet);
    if (const InterfaceSlot found = FindNamed(settings)) {
      BindSubnet(instance, subnet, *found, settings);
    } else {
      LogAdd(nullptr, kRouterId, kLogInfo, ERR_NO_OBJECT, kInfoNoSubnet,
             "Network interface for subnet <%s> not found", settings.interface_name.c_str());
    }
  }
  LogAddress(instance);
  return true;
}

// Where a name stands for several interfaces, one that is still free goes first.
InterfaceSlot Router::FindNamed(const NetworkSettings& settings) const {
  const auto named = [&](const RouterInterfaceEntry& entry) {
    return settings.Names(entry.name());
  };
  const InterfaceSlot free = interfaces_.FirstThat(
      [&](const RouterInterfaceEntry& entry) { return named(entry) && !entry.owner; });
  return free ? free : interfaces_.FirstThat(named);
}

InterfaceSlot Router::FindUnused() const {
  return interfaces_.FirstThat([this](const RouterInterfaceEntry& entry) {
    return !interfaces_.FirstThat([&](const RouterInterfaceEntry& other) {
      return other.owner && other.name() == entry.name();
    });
  });
}

bool Router::BindToFixedInstance(uint32_t handle) {
  const std::string_view name = interfaces_.Find(handle)->name();
  for (RouterInstance& instance : instances()) {
    if (instance.index == settings_.fixed_instances) break;
    const auto main = NetworkSettings::OfMainNet(instance.index);
    if (!instance.main_net && (main.interface_name.empty() || main.Names(name))) {
      BindMainNet(instance, handle, main);
      LogAddress(instance);
      return true;
    }
    for (uint32_t subnet = 0; subnet < instance.subnet_count; ++subnet) {
      const auto settings = NetworkSettings::OfSubnet(instance.index, subnet);
      if (instance.subnet_slots[subnet] || !settings.Names(name)) continue;
      BindSubnet(instance, subnet, handle, settings);
      return true;
    }
  }
  return false;
}

void Router::BindMainNet(RouterInstance& instance, uint32_t handle,
                         const NetworkSettings& settings) {
  RouterInterfaceEntry& entry = *interfaces_.Find(handle);
  Bind(entry, instance, false, settings);
  instance.main_net = handle;
  instance.main_address_bits = entry.info.address_bits;
  instance.main_local_address = entry.info.local_address;
  instance.address = RootAddress(entry.info.local_address);
  // An earlier parent was a neighbour on another link.
  instance.parent = {};
  instance.parent_neighbour = {};
  for (const InterfaceSlot subnet : instance.subnets()) {
    if (RouterInterfaceEntry* below = interfaces_.Find(subnet)) {
      below->address_timer.last_ms.reset();
    }
  }
}

void Router::BindSubnet(RouterInstance& instance, uint32_t subnet, uint32_t handle,
                        const NetworkSettings& settings) {
  Bind(*interfaces_.Find(handle), instance, true, settings);
  instance.subnet_slots[subnet] = handle;
}

// From every slot, since the settings may name one interface twice.
void Router::Unbind(uint32_t handle) {
  for (RouterInstance& instance : instances()) {
    if (instance.main_net == handle) instance.main_net.reset();
    std::ranges::replace(instance.subnet_slots, InterfaceSlot(handle), InterfaceSlot());
  }
}

void Router::LogAddress(const RouterInstance& instance) {
  LogAdd(nullptr, kRouterId, kLogInfo, ERR_OK, kInfoAddressSet,
         "Setting router <instance>%u</instance> address to <address>(%s)</address>",
         instance.index, AddressText(instance.address).c_str());
}

}  // namespace obrinda::router
