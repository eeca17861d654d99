#include "components/cmpblkdrvudp/datagrams.h"

#include "components/cmpblkdrvudp/messages.h"

namespace obrinda::udp {
namespace {

SocketAddress SocketAddressOf(const Node& node) {
  return {.port = SysSockHtons(static_cast<uint16_t>(kFirstPort + node.port_index)),
          .address = SysSockHtonl(node.ip)};
}

ResultCode SendTo(const Socket& socket, const Node& node, ByteView packet) {
  const SocketAddress receiver = SocketAddressOf(node);
  const auto size = static_cast<int32_t>(packet.size());
  ResultCode result = ERR_OK;
  const int32_t sent =
      SysSockSendTo(socket.handle(), packet.data(), size, 0, &receiver, sizeof receiver, &result);
  if (result == ERR_SOCK_WOULD_BLOCK || result == ERR_SOCK_NO_BUFFER_SPACE) return ERR_EXHAUSTED;
  return result == ERR_OK && sent == size ? ERR_OK : ERR_FAILED;
}

ResultCode Broadcast(const Socket& socket, const Link& link, ByteView packet) {
  ResultCode result = ERR_OK;
  const auto send_to_all_ports = [&](uint32_t ip) {
    for (uint32_t port_index = 0; port_index < kPortCount; ++port_index) {
      if (SendTo(socket, {ip, port_index}, packet) != ERR_OK) result = ERR_FAILED;
    }
  };
  if (link.own.ip == kLoopbackIp) {
    send_to_all_ports(kLoopbackIp);
  } else if (link.ppp_remote != 0) {
    send_to_all_ports(link.ppp_remote);
  } else {
    send_to_all_ports(link.own.ip | link.host_mask);
    // For the other nodes of this host.
    send_to_all_ports(link.own.ip);
  }
  return result;
}

}  // namespace

Socket OpenSocket(std::optional<uint32_t> wanted_port_index, Node* own) {
  ResultCode result = ERR_OK;
  Socket socket(platform::kDatagramSocket, &result);
  if (socket) result = socket.SetNonBlocking();
  if (result != ERR_OK) {
    LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoNoSocket,
           "Failed to create a receive socket (err=<result>%d</result>)", result);
    return {};
  }
  socket.SetOption(platform::kLevelSocket, platform::kOptionBroadcast);
  const uint32_t last = wanted_port_index.value_or(kPortCount - 1);
  for (own->port_index = wanted_port_index.value_or(0); own->port_index <= last;
       ++own->port_index) {
    if (socket.Bind(SocketAddressOf(*own)) == ERR_OK) return socket;
  }
  LogAdd(nullptr, kDriverId, kLogError, ERR_OK, kInfoNoPort,
         "No free receive-port found! Cannot listen on this network interface.");
  return {};
}

ResultCode SendPacket(const Socket& socket, const Link& link, const NetworkAddress& next_hop,
                      ByteView packet) {
  if (next_hop.length != 0 && next_hop.length != link.address_bytes()) return ERR_PARAMETER;
  const auto node = link.NodeAt(next_hop);
  return node ? SendTo(socket, *node, packet) : Broadcast(socket, link, packet);
}

std::optional<Datagram> ReceivePacket(const Socket& socket, const Link& link, ByteSpan buffer) {
  SocketAddress from;
  ResultCode result = ERR_OK;
  const int32_t size =
      SysSockRecvFrom(socket.handle(), buffer.data(), static_cast<int32_t>(buffer.size()), 0, &from,
                      sizeof from, &result);
  if (result == ERR_SOCK_CLOSED || result == ERR_SOCK_MESSAGE_TOO_LONG) return Datagram{};
  if (result != ERR_OK) return std::nullopt;
  const Node sender{SysSockNtohl(from.address), uint32_t{SysSockNtohs(from.port)} - kFirstPort};
  if (sender.port_index >= kPortCount || sender == link.own) return Datagram{};
  return Datagram{link.AddressOf(sender), buffer.first(size)};
}

}  // namespace obrinda::udp
