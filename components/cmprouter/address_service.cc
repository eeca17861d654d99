// How an instance learns its address from its parent, and tells the nodes of its subnets theirs.
#include "components/cmprouter/messages.h"
#include "components/cmprouter/router.h"
#include "components/systime/systime.h"

namespace obrinda::router {
namespace {

constexpr uint32_t kTimerCheckMs = 1000;
constexpr int kMaxNotificationsPerCheck = 15;

uint8_t FreeBitsOf(const RouterInstance& instance) {
  if (instance.knows_parent()) return instance.parent_free_bits;
  return static_cast<uint8_t>(16 * instance.address.word_count - instance.main_address_bits);
}

}  // namespace

void Router::RunAddressTimers() {
  const uint32_t now = SysTimeGetMs();
  if (!started_ || (last_timer_check_ms_ && now - *last_timer_check_ms_ < kTimerCheckMs)) return;
  last_timer_check_ms_ = now;

  const auto fire = [&](InterfaceSlot slot) {
    RouterInterfaceEntry* entry = interfaces_.Find(slot);
    return entry != nullptr && !entry->on_demand() && entry->address_timer.Fire(now);
  };
  for (const RouterInstance& instance : instances()) {
    if (fire(instance.main_net)) SendAddressRequest(instance);
  }
  int notifications = 0;
  for (RouterInstance& instance : instances()) {
    for (uint32_t subnet = 0; subnet < instance.subnet_count; ++subnet) {
      if (!fire(instance.subnet_slots[subnet])) continue;
      SendNotification(instance, subnet);
      if (++notifications == kMaxNotificationsPerCheck) return;
    }
  }
}

// With its one hop it goes no further than the link.
void Router::SendAddressRequest(const RouterInstance& instance) {
  PacketBuffer buffer;
  const auto request = EncodePacket(
      {.hops_or_level = 1, .protocol = kProtocolAddressRequest, .sender = instance.address}, {},
      buffer);
  if (request) interfaces_.Send(*instance.main_net, {}, request->bytes, true);
}

void Router::SendNotification(RouterInstance& instance, uint32_t subnet) {
  const NotificationBytes notification = EncodeNotification({.parent = instance.address,
                                                             .prefix = {SubnetPrefix(subnet)},
                                                             .prefix_bits = kPrefixBits,
                                                             .free_bits = FreeBitsOf(instance)});
  const NodeAddress all =
      SubnetBroadcast(subnet, interfaces_.Find(instance.subnet_slots[subnet])->layout);
  Send(instance, {PEER_ADDRESS_RELATIVE, 0, all.word_count, all.words.data()},
       {.protocol = kProtocolAddressNotification}, notification, true);
}

void Router::ServeAddresses(RouterInstance& instance, uint8_t protocol, ByteView payload,
                            const Origin& origin) {
  if (!origin.interface) return;
  if (origin.interface == instance.main_net) {
    if (protocol == kProtocolAddressNotification) LearnAddress(instance, payload, origin.neighbour);
    return;
  }
  const auto subnets = instance.subnets();
  const auto subnet = std::ranges::find(subnets, origin.interface);
  if (subnet == subnets.end()) return;
  if (protocol == kProtocolAddressRequest) {
    SendNotification(instance, static_cast<uint32_t>(subnet - subnets.begin()));
  } else {
    LogAdd(nullptr, kRouterId, kLogWarning, ERR_FAILED, kInfoSecondParent,
           "Received an addressnotification from subnet <name>%s</name>. => Multiple parent nodes "
           "in this subnet!",
           interfaces_.Find(*subnet)->info.name.data());
  }
}

void Router::LearnAddress(RouterInstance& instance, ByteView payload,
                          const NetworkAddress& parent) {
  const auto notification = DecodeNotification(payload);
  if (!notification) return;
  const auto address =
      AddressBelow(*notification, instance.main_local_address, instance.main_address_bits);
  if (!address) return;

  const bool changed = *address != instance.address || notification->parent != instance.parent ||
                       parent != instance.parent_neighbour;
  instance.address = *address;
  instance.parent = notification->parent;
  instance.parent_neighbour = parent;
  instance.parent_free_bits = notification->free_bits;
  if (changed) LogAddress(instance);
}

}  // namespace obrinda::router
