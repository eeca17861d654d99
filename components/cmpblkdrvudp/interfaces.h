// One socket and one router interface for each address of the host.
#pragma once

#include "components/cmpblkdrvudp/configuration.h"
#include "components/cmpblkdrvudp/link.h"
#include "components/cmprouter/block_driver.h"
#include "components/syssocket/socket.h"

namespace obrinda::udp {

// Send and Interrupt are for any thread; the rest is for the one that does the driver's work.
class Interfaces : Pinned {
 public:
  // The callback must lead to Send.
  Interfaces(NetworkSendCallback send, std::vector<UdpInterfaceConfig> configs)
      : send_(send), configs_(std::move(configs)) {}
  ~Interfaces();

  // Follows the addresses that have come and gone.
  void Refresh();
  // Hands the router what arrives in that time. False, at once, when there is nothing to wait on.
  bool Receive(uint32_t timeout_ms);
  ResultCode Send(uint32_t index, const NetworkAddress& next_hop, ByteView packet);

  // Closes the sockets, which ends a Receive. Sending fails from then on.
  void Interrupt();
  // Frees the slots, but leaves their registrations.
  void Clear();

 private:
  struct UdpInterface {
    bool in_use() const { return link.own.ip != 0; }
    bool is_loopback() const { return link.own.ip == kLoopbackIp; }
    bool is_ppp() const { return link.ppp_remote != 0; }

    Link link;
    Socket socket;
    std::string name;
  };

  const UdpInterfaceConfig& ConfigOf(uint32_t ip) const;
  std::string UnusedName() const;
  template <typename Predicate>
  std::optional<uint32_t> FindSlot(Predicate matches) const;

  void DropStale(const std::vector<uint32_t>& addresses);
  void SetUp(uint32_t index, uint32_t ip);
  void Store(uint32_t index, UdpInterface slot);
  void Drop(uint32_t index);
  void Drain(uint32_t index);

  const NetworkSendCallback send_;
  const std::vector<UdpInterfaceConfig> configs_;
  const UdpInterfaceConfig no_config_{};
  std::array<RouterLink, kMaxInterfaces> registrations_;

  // Comes after the router's, which is never called under it.
  platform::Lock lock_;
  // Changed under lock_, and only by the working thread, which therefore reads them without.
  std::array<UdpInterface, kMaxInterfaces> slots_;
};

}  // namespace obrinda::udp
