/*
 * Sends and receives packets as UDP datagrams on four ports from 1740, where a node's address is
 * its port index followed by the host bits of its IP address. The constructor binds the sockets,
 * Start gives each a listener thread, and Listen passes datagrams with their sender's address to
 * receiver_. Stop ends the threads before the destructor closes the sockets they read from.
 */
#include "tests/peers/node/udp_link.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace obrinda::peers::v3 {
namespace {

constexpr uint16_t kFirstPort = 1740;
constexpr uint32_t kPortBits = 2;
constexpr uint32_t kPorts = 1 << kPortBits;
// More than any packet may be, so that one that is too long shows.
constexpr size_t kLongestDatagram = 2048;

sockaddr_in Endpoint(uint32_t ip, uint32_t port_index) {
  return {AF_INET, htons(kFirstPort + port_index), {htonl(ip)}};
}

bool IsLoopback(uint32_t ip) { return ip >> IN_CLASSA_NSHIFT == IN_LOOPBACKNET; }

// -1 when the port is taken.
int Bind(uint32_t ip, uint32_t port_index, int option) {
  const int bound = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(bound, SOL_SOCKET, option, &on, sizeof on);
  const sockaddr_in local = Endpoint(ip, port_index);
  if (bind(bound, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return bound;
  close(bound);
  return -1;
}

}  // namespace

UdpLink::UdpLink(const UdpOptions& options)
    : ip_(ntohl(inet_addr(options.ip.c_str()))), host_bits_(options.host_bits) {
  int own = -1;
  for (port_index_ = kPorts; own < 0 && port_index_ > 0;) {
    // Counts down from 3 and stops at the first port that can be bound, so port_index_ is left at
    // that one; a requested index skips the others. With 1743 taken it ends at 2.
    --port_index_;
    if (options.port_index.value_or(port_index_) == port_index_) {
      own = Bind(ip_, port_index_, SO_BROADCAST);
    }
  }
  if (own < 0) throw std::system_error(errno, std::generic_category(), options.ip);
  sockets_.push_back(own);
  if (IsLoopback(ip_)) return;
  // This one listens at the broadcast address, and the node does without it when that can't be
  // bound.
  if (const int ear = Bind(ip_ | host_mask(), port_index_, SO_REUSEADDR); ear >= 0) {
    sockets_.push_back(ear);
  }
}

UdpLink::~UdpLink() {
  UdpLink::Stop();
  for (const int socket : sockets_) close(socket);
}

uint32_t UdpLink::address_bits() const { return host_bits_ + kPortBits; }

void UdpLink::Start(Receiver receiver) {
  receiver_ = std::move(receiver);
  for (const int socket : sockets_) listeners_.emplace_back([this, socket] { Listen(socket); });
}

void UdpLink::Stop() {
  stopping_ = true;
  // On Linux this wakes a recvfrom that is blocked on the socket. stopping_ is set already, so the
  // listener then leaves its loop.
  for (const int socket : sockets_) shutdown(socket, SHUT_RD);
  for (std::thread& listener : listeners_) listener.join();
  listeners_.clear();
}

void UdpLink::Send(OctetView to, OctetView packet) {
  if (to.empty()) {
    for (uint32_t index = 0; index < kPorts; ++index) {
      SendTo(IsLoopback(ip_) ? INADDR_LOOPBACK : ip_ | host_mask(), index, packet);
    }
    return;
  }
  uint64_t number = 0;
  for (const uint8_t octet : to) number = number << 8 | octet;
  // The low host bits replace those of ip_, and the two above them pick the port: with 24 host
  // bits, 03 00 00 01 means host 1 and port 1743.
  SendTo((ip_ & ~host_mask()) | (number & host_mask()), (number >> host_bits_) % kPorts, packet);
}

Octets UdpLink::AddressOf(uint32_t ip, uint32_t port_index) const {
  const auto number =
      Pack(uint64_t{port_index} << host_bits_ | (ip & host_mask()), std::endian::big);
  // Keeps just the last bytes, as many as the bits need: (24 + 2 + 7) / 8 = 4.
  return {number.end() - (host_bits_ + kPortBits + 7) / 8, number.end()};
}

void UdpLink::SendTo(uint32_t ip, uint32_t port_index, OctetView packet) const {
  const sockaddr_in remote = Endpoint(ip, port_index);
  TEMP_FAILURE_RETRY(sendto(sockets_.front(), packet.data(), packet.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&remote), sizeof remote));
}

void UdpLink::Listen(int socket) const {
  std::array<uint8_t, kLongestDatagram> datagram;
  while (!stopping_) {
    sockaddr_in remote{};
    socklen_t remote_size = sizeof remote;
    const ssize_t size = recvfrom(socket, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<sockaddr*>(&remote), &remote_size);
    const uint32_t ip = ntohl(remote.sin_addr.s_addr);
    // A port below 1740 wraps to a huge index, so one comparison rejects ports on both sides.
    const uint32_t port_index = ntohs(remote.sin_port) - kFirstPort;
    if (size <= 0 || port_index >= kPorts || (ip == ip_ && port_index == port_index_)) continue;
    receiver_(AddressOf(ip, port_index), OctetView(datagram).first(size));
  }
}

}  // namespace obrinda::peers::v3
