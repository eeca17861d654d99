#include "components/cmpblkdrvudp/interfaces.h"

#include "components/cmpblkdrvudp/datagrams.h"
#include "components/cmpblkdrvudp/messages.h"

namespace obrinda::udp {
namespace {

constexpr int kMaxDatagramsPerRound = 5;
constexpr size_t kMaxDatagramSize = 600;

}  // namespace

// Where the router outlives the driver, this waits for a send that is under way.
Interfaces::~Interfaces() {
  for (RouterLink& registration : registrations_) registration.Unregister();
}

template <typename Predicate>
std::optional<uint32_t> Interfaces::FindSlot(Predicate matches) const {
  const auto found = std::ranges::find_if(slots_, matches);
  if (found == slots_.end()) return std::nullopt;
  return static_cast<uint32_t>(found - slots_.begin());
}

void Interfaces::Refresh() {
  const auto addresses = HostAddresses();
  if (!addresses) return;
  DropStale(*addresses);

  const auto add = [this](uint32_t ip) {
    if (FindSlot([ip](const UdpInterface& slot) { return slot.link.own.ip == ip; })) return;
    if (const auto free = FindSlot(std::not_fn(&UdpInterface::in_use))) SetUp(*free, ip);
  };
  std::ranges::for_each(*addresses, add);
  // The other nodes of this host hear no broadcast of a point-to-point link.
  const auto is_network = [](const UdpInterface& slot) { return slot.in_use() && !slot.is_ppp(); };
  if (FindSlot(&UdpInterface::is_ppp) && !FindSlot(is_network)) add(kLoopbackIp);
}

void Interfaces::DropStale(const std::vector<uint32_t>& addresses) {
  const auto is_stale = [&](const Link& link) {
    const uint32_t ip = link.own.ip;
    return !std::ranges::binary_search(addresses, ip) ||
           ConfigOf(ip).HostMaskOf(ip) != link.host_mask;
  };
  for (uint32_t index = 0; index < slots_.size(); ++index) {
    const UdpInterface& slot = slots_[index];
    if (slot.in_use() && !slot.is_loopback() && is_stale(slot.link)) Drop(index);
  }
  const auto loopback = FindSlot(&UdpInterface::is_loopback);
  if (loopback && !FindSlot(&UdpInterface::is_ppp) && is_stale(slots_[*loopback].link)) {
    Drop(*loopback);
  }
}

void Interfaces::SetUp(uint32_t index, uint32_t ip) {
  const UdpInterfaceConfig& config = ConfigOf(ip);
  UdpInterface slot{.link = {.own = {ip}, .host_mask = config.HostMaskOf(ip)},
                    .name = config.name.empty() ? UnusedName() : config.name};
  Link& link = slot.link;
  if (!link.has_contiguous_mask()) {
    LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoBadMask,
           "Invalid network mask in interface <configId>%d</configId>", config.index);
    return Store(index, std::move(slot));
  }
  if (config.ppp_remote == 0 || link.Contains(config.ppp_remote)) {
    link.ppp_remote = config.ppp_remote;
  } else {
    LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoPppMismatch,
           "PPPRemoteAddress does not match with IP address and network mask");
  }
  LogAdd(nullptr, kDriverId, kLogInfo, ERR_OK, kInfoInterface,
         "Network interface: <ip-address>%s</ip-address> <subnetmask>%s</subnetmask>",
         IpText(ip).c_str(), IpText(~link.host_mask).c_str());

  slot.socket = OpenSocket(config.port_index, &link.own);
  if (!slot.socket) return;
  const auto loopback = FindSlot(&UdpInterface::is_loopback);
  if (loopback && !slot.is_ppp()) Drop(*loopback);
  const NetworkInterfaceInfo info =
      DescribeLink(send_, index, link.address_bits(), link.AddressOf(link.own), slot.name);
  Store(index, std::move(slot));
  if (registrations_[index].Register(info) != ERR_OK) Drop(index);
}

const UdpInterfaceConfig& Interfaces::ConfigOf(uint32_t ip) const {
  for (const UdpInterfaceConfig& config : configs_) {
    if (config.Matches(ip)) return config;
  }
  return no_config_;
}

std::string Interfaces::UnusedName() const {
  for (int number = 0;; ++number) {
    std::string name = Format("ether %d", number);
    if (std::ranges::count(slots_, name, &UdpInterface::name) == 0 &&
        std::ranges::count(configs_, name, &UdpInterfaceConfig::name) == 0) {
      return name;
    }
  }
}

void Interfaces::Store(uint32_t index, UdpInterface slot) {
  const Guard guard(lock_);
  slots_[index] = std::move(slot);
}

void Interfaces::Drop(uint32_t index) {
  registrations_[index].Unregister();
  Store(index, {});
}

void Interfaces::Interrupt() {
  const Guard guard(lock_);
  for (const UdpInterface& slot : slots_) SysSockClose(slot.socket.handle());
}

void Interfaces::Clear() {
  for (uint32_t index = 0; index < slots_.size(); ++index) Store(index, {});
}

ResultCode Interfaces::Send(uint32_t index, const NetworkAddress& next_hop, ByteView packet) {
  const Guard guard(lock_);
  if (index >= slots_.size() || !slots_[index].socket) return ERR_PARAMETER;
  return SendPacket(slots_[index].socket, slots_[index].link, next_hop, packet);
}

bool Interfaces::Receive(uint32_t timeout_ms) {
  SocketSet readable;
  for (const UdpInterface& slot : slots_) {
    if (slot.socket) SysSockFdInit(slot.socket.handle(), &readable);
  }
  if (readable.count == 0) return false;
  const auto timeout = SocketTimeout::FromMs(timeout_ms);
  int32_t ready = 0;
  const ResultCode result = SysSockSelect(0, &readable, nullptr, nullptr, &timeout, &ready);
  if (result != ERR_OK) return result == ERR_SOCK_TIMEOUT;
  for (uint32_t index = 0; index < slots_.size(); ++index) {
    if (SysSockFdIsset(slots_[index].socket.handle(), &readable) != 0) Drain(index);
  }
  return true;
}

// A few at a time, so that a flood on one network starves no other.
void Interfaces::Drain(uint32_t index) {
  const UdpInterface& slot = slots_[index];
  std::array<uint8_t, kMaxDatagramSize> buffer;
  for (int i = 0; i < kMaxDatagramsPerRound; ++i) {
    const auto datagram = ReceivePacket(slot.socket, slot.link, buffer);
    if (!datagram) return;
    if (!datagram->packet.empty()) {
      registrations_[index].Deliver(datagram->sender, datagram->packet);
    }
  }
}

}  // namespace obrinda::udp
