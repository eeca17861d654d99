// Datagrams for controller programs, which name their peers by text.
#include "components/syssocket/socket.h"

namespace obrinda {

Handle SysSockCreateUdp(int32_t, uint16_t port, ResultCode* result) {
  Socket socket(platform::kDatagramSocket, nullptr);
  if (socket.SetOption(platform::kLevelSocket, platform::kOptionBroadcast) != ERR_OK) {
    return Answer(kInvalidHandle, result, ERR_FAILED);
  }
  socket.SetOption(platform::kLevelSocket, platform::kOptionUseLoopback);
  if (port != 0 && socket.Bind({.port = SysSockHtons(port)}) != ERR_OK) {
    return Answer(kInvalidHandle, result, ERR_FAILED);
  }
  return Answer(socket.Release(), result, ERR_OK);
}

ResultCode SysSockCloseUdp(Handle socket) {
  SysSockClose(socket);
  return ERR_OK;
}

int32_t SysSockSendToUdp(Handle socket, uint16_t port, const char* address, const void* data,
                         int32_t size, ResultCode* result) {
  SocketAddress receiver{.port = port};
  // A text that does not parse leaves the broadcast address, which is how programs ask for it.
  if (SysSockInetAddr(address, &receiver.address) == ERR_PARAMETER) {
    return Answer(0, result, ERR_PARAMETER);
  }
  return SysSockSendTo(socket, data, size, 0, &receiver, sizeof receiver, result);
}

int32_t SysSockRecvFromUdp(Handle socket, void* buffer, int32_t size, UdpPeerInfo* peer,
                           ResultCode* result) {
  if (peer == nullptr) return Answer(0, result, ERR_PARAMETER);
  SocketAddress sender;
  ResultCode outcome = ERR_OK;
  const int32_t count = SysSockRecvFrom(socket, buffer, size, 0, &sender, sizeof sender, &outcome);
  peer->received = count;
  if (outcome == ERR_OK) {
    peer->address = sender.address;
    peer->port = sender.port;
    SysSockInetNtoa(&sender.address, peer->text, sizeof peer->text);
  }
  return Answer(count, result, outcome);
}

int32_t SysSockGetRecvSizeUdp(Handle socket, uint32_t timeout_ms, ResultCode* result) {
  if (socket == kInvalidHandle) return Answer(0, result, ERR_PARAMETER);
  if (timeout_ms != 0) {
    const ResultCode waited = AwaitReadable(socket, timeout_ms);
    if (waited != ERR_OK) return Answer(0, result, waited);
  }
  int32_t waiting = 0;
  const bool asked = SysSockIoctl(socket, kSocketBytesWaiting, &waiting) == ERR_OK;
  return Answer(waiting, result, asked ? ERR_OK : ERR_FAILED);
}

}  // namespace obrinda
