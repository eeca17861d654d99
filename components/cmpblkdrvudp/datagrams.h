// Router packets as the datagrams of one link.
#pragma once

#include "components/cmpblkdrvudp/link.h"
#include "components/syssocket/socket.h"

namespace obrinda::udp {

// A socket that never blocks, on the wanted port or else the first free one, whose index `own`
// gets. No socket after a failure, which is logged.
Socket OpenSocket(std::optional<uint32_t> wanted_port_index, Node* own);

// Answers as the router expects of a send callback.
ResultCode SendPacket(const Socket& socket, const Link& link, const NetworkAddress& next_hop,
                      ByteView packet);

struct Datagram {
  NetworkAddress sender;
  ByteSpan packet;  // Empty for one that is too long, or that no other node sent.
};

// Empty when nothing waits.
std::optional<Datagram> ReceivePacket(const Socket& socket, const Link& link, ByteSpan buffer);

}  // namespace obrinda::udp
