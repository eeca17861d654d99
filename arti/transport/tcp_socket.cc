#include "arti/transport/tcp_socket.h"

#include <algorithm>

namespace obrinda::arti {
namespace {

constexpr int32_t kBothDirections = 2;

int32_t SizeOf(ByteView bytes) {
  return static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
}

}  // namespace

ARTITcpSocket::ARTITcpSocket(int32_t buffer_size) { ApplyOptions(buffer_size); }

void ARTITcpSocket::ApplyOptions(int32_t buffer_size) {
  if (buffer_size != 0) {
    socket_.SetOption(platform::kLevelSocket, platform::kOptionSendBuffer, buffer_size);
    socket_.SetOption(platform::kLevelSocket, platform::kOptionReceiveBuffer, buffer_size);
  }
  socket_.SetOption(platform::kLevelSocket, platform::kOptionLinger, 0);
  socket_.SetOption(platform::kLevelTcp, platform::kOptionNoDelay);
}

bool ARTITcpSocket::Connect(uint32_t address, uint16_t port) {
  if (socket_.SetNonBlocking() != ERR_OK) return false;
  ResultCode result = socket_.Connect({.port = SysSockHtons(port), .address = address});
  if (result == ERR_SOCK_WOULD_BLOCK) result = AwaitConnected(socket_.handle(), timeout_ms_);
  return result == ERR_OK;
}

size_t ARTITcpSocket::Receive(ByteSpan buffer) {
  ByteSpan rest = buffer;
  while (!rest.empty()) {
    size_t count = 0;
    if (unread_.empty() && rest.size() >= inbox_.size()) {
      count = ReceiveSome(rest);
    } else {
      if (unread_.empty()) unread_ = ByteView(inbox_).first(ReceiveSome(inbox_));
      count = std::min(rest.size(), unread_.size());
      std::ranges::copy(unread_.first(count), rest.begin());
      unread_ = unread_.subspan(count);
    }
    if (count == 0) break;
    rest = rest.subspan(count);
  }
  return buffer.size() - rest.size();
}

size_t ARTITcpSocket::ReceiveSome(ByteSpan buffer) {
  while (AwaitReadable(socket_.handle(), timeout_ms_) == ERR_OK) {
    ResultCode result = ERR_OK;
    const int32_t count = SysSockRecv(socket_.handle(), buffer.data(), SizeOf(buffer), 0, &result);
    if (result != ERR_SOCK_WOULD_BLOCK) return count;
  }
  return 0;
}

size_t ARTITcpSocket::Send(ByteView data) {
  do {
    ResultCode result = ERR_OK;
    const int32_t count = SysSockSend(socket_.handle(), data.data(), SizeOf(data), 0, &result);
    if (result != ERR_SOCK_WOULD_BLOCK) return count;
  } while (AwaitWritable(socket_.handle(), timeout_ms_) == ERR_OK);
  return 0;
}

void ARTITcpSocket::Shutdown() { SysSockShutdown(socket_.handle(), kBothDirections); }

}  // namespace obrinda::arti
