#include "components/cmpgwclientcommdrvtcp/signalling.h"

#include "components/cmpgwclientcommdrvtcp/log.h"
#include "platform/clock.h"

namespace obrinda::gwtcp {
namespace {

using Greeting = std::array<uint8_t, 16>;

// No secret: it tells our own sender from a program that took the port for another.
constexpr Greeting kGreeting{0x5C, 0x0E, 0x93, 0xD7, 0x41, 0xB8, 0x6F, 0x4A,
                             0x9D, 0x27, 0xE1, 0x35, 0x08, 0xC4, 0x7B, 0xA2};
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kBacklog = 5;
constexpr uint32_t kConnectTimeoutMs = 2000;
// Our own greeting is sent before the first accept, so only a stranger is ever waited for.
constexpr uint32_t kGreetingTimeoutMs = 250;

Socket CreateSocket() {
  ResultCode result = ERR_OK;
  Socket socket(platform::kStreamSocket, &result);
  if (!socket) LogError(result, "CommDrvTCP: Could not create the signaling socket");
  socket.SetOption(platform::kLevelSocket, platform::kOptionReuseAddress);
  return socket;
}

Socket ListenOn(uint16_t port) {
  Socket listener = CreateSocket();
  if (!listener) return {};
  const char* step = "Bind";
  ResultCode result =
      listener.Bind({.port = SysSockHtons(port), .address = SysSockHtonl(kLoopback)});
  if (result == ERR_OK) {
    step = "Listen";
    result = SysSockListen(listener.handle(), kBacklog);
  }
  if (result == ERR_OK) return listener;
  if (result == ERR_SOCK_ADDRESS_IN_USE && port != 0) return ListenOn(0);
  LogError(result, "CommDrvTCP: '%s' failed on signaling socket with error 0x%X", step, result);
  return {};
}

ResultCode ConnectTo(const Socket& listener, const Socket& sender) {
  SocketAddress address;
  ResultCode result = GetLocalAddress(listener.handle(), &address);
  if (result == ERR_OK) result = sender.SetNonBlocking();
  if (result == ERR_OK) result = sender.Connect(address);
  if (result == ERR_SOCK_WOULD_BLOCK) result = AwaitConnected(sender.handle(), kConnectTimeoutMs);
  return result;
}

ResultCode Greet(const Socket& sender) {
  ResultCode result = ERR_OK;
  for (ByteView rest = kGreeting; !rest.empty();) {
    const int32_t sent = SysSockSend(sender.handle(), rest.data(), rest.size(), 0, &result);
    if (result != ERR_OK) break;
    rest = rest.subspan(sent);
  }
  return result;
}

bool IsGreetedBy(const Socket& peer) {
  const platform::Deadline deadline(kGreetingTimeoutMs);
  Greeting heard{};
  for (ByteSpan rest = heard; !rest.empty();) {
    ResultCode result = AwaitReadable(peer.handle(), deadline.remaining_ms());
    if (result != ERR_OK) return false;
    const int32_t received = SysSockRecv(peer.handle(), rest.data(), rest.size(), 0, &result);
    if (result != ERR_OK) return false;
    rest = rest.subspan(received);
  }
  return heard == kGreeting;
}

}  // namespace

Socket ListenForSignals() { return ListenOn(kSignallingPort); }

Socket ConnectSignalSender(const Socket& listener) {
  Socket sender = CreateSocket();
  if (!sender) return {};
  // A signal must not wait until the one before it is acknowledged.
  sender.SetOption(platform::kLevelTcp, platform::kOptionNoDelay);
  if (const ResultCode result = ConnectTo(listener, sender); result != ERR_OK) {
    LogError(result, "CommDrvTCP: Connect to signaling socket failed with error 0x%X.", result);
    return {};
  }
  if (const ResultCode result = Greet(sender); result != ERR_OK) {
    LogError(result, "CommDrvTCP: Could not send the magic string (error 0x%X).", result);
    return {};
  }
  return sender;
}

Socket AcceptSignalReceiver(Handle listener) {
  while (true) {
    ResultCode result = ERR_OK;
    SocketAddress address;
    int32_t size = sizeof address;
    Socket peer(SysSockAccept(listener, &address, &size, &result));
    if (!peer) {
      LogError(result, "CommDrvTcp: Accept for signaling socket failed with error 0x%X", result);
      return {};
    }
    if (IsGreetedBy(peer)) return peer;
  }
}

}  // namespace obrinda::gwtcp
