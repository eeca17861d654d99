// The link of a stand-in V3 node over UDP.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include "tests/peers/node/link.h"

namespace obrinda::peers::v3 {

struct UdpOptions {
  // An address of loopback, or of an adapter in a network namespace of the test's own.
  std::string ip = "127.0.0.1";
  uint32_t host_bits = 24;
  // The port is 1740 plus this. Without one it takes the highest that is free, and so leaves the
  // first to the library. On loopback the first node is then "0300.0001", the second "0200.0001".
  std::optional<uint32_t> port_index;
};

// It stays in the network namespace of the thread that makes it.
class UdpLink : public NodeLink {
 public:
  // Throws std::system_error.
  explicit UdpLink(const UdpOptions& options = {});
  ~UdpLink() override;

  Octets address() const override { return AddressOf(ip_, port_index_); }
  uint32_t address_bits() const override;
  void Start(Receiver receiver) override;
  void Stop() override;
  void Send(OctetView to, OctetView packet) override;

 private:
  uint32_t host_mask() const { return (1U << host_bits_) - 1; }
  Octets AddressOf(uint32_t ip, uint32_t port_index) const;
  void SendTo(uint32_t ip, uint32_t port_index, OctetView packet) const;
  void Listen(int socket) const;

  const uint32_t ip_;
  const uint32_t host_bits_;
  uint32_t port_index_ = 0;
  // The first sends too. A second hears the network's broadcasts, which loopback has none of.
  std::vector<int> sockets_;
  std::vector<std::thread> listeners_;
  Receiver receiver_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace obrinda::peers::v3
