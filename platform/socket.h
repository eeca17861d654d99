// IPv4 stream and datagram sockets. Levels, options, types and flags carry the numbers that
// controller programs use, and are translated here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "support/bytes.h"
#include "support/scope.h"

namespace obrinda::platform {

// The first errors stand in the order of their result codes.
enum class SocketError : uint8_t {
  kNotStarted,
  kNotASocket,
  kFamilyNotSupported,
  kProtocolNotSupported,
  kNoBufferSpace,
  kWouldBlock,
  kAddressInUse,
  kAddressNotAvailable,
  kConnectionRefused,
  kTimedOut,
  kHostNotFound,
  kHostUnreachable,
  kAlreadyConnected,
  kNotConnected,
  kShutDown,
  kMessageTooLong,
  kConnectionLost,
  kOther,
  kNone,
};

inline constexpr int32_t kFamilyIpv4 = 2;
enum SocketType : int32_t { kStreamSocket = 1, kDatagramSocket = 2, kRawSocket = 3 };
enum SocketLevel : int32_t { kLevelIp = 0, kLevelTcp = 6, kLevelSocket = 0xFFFF };
enum SocketOption : int32_t {
  kOptionNoDelay = 1,  // Of kLevelTcp; the others are of kLevelSocket.
  kOptionReuseAddress = 4,
  kOptionKeepAlive = 8,
  kOptionBroadcast = 0x20,
  kOptionUseLoopback = 0x40,
  kOptionLinger = 0x80,  // Two u16: on or off, and seconds.
  kOptionSendBuffer = 0x1001,
  kOptionReceiveBuffer = 0x1002,
  kOptionSendTimeout = 0x1005,  // Milliseconds, as the next.
  kOptionReceiveTimeout = 0x1006,
};

// Both in network order.
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

struct SocketTransfer {
  size_t size = 0;
  SocketError error = SocketError::kNone;
};

// Any thread may call any function at any time. Started programs don't inherit it.
class Socket : Pinned {
 public:
  static std::unique_ptr<Socket> Create(int32_t family, int32_t type, int32_t protocol,
                                        SocketError* error);
  virtual ~Socket() = default;

  // Ends the waits of other threads; what they call from now on answers kNotASocket.
  virtual void Abandon() = 0;

  virtual SocketError SetOption(int32_t level, int32_t option, ByteView value) = 0;
  // Shortens the value to what was stored.
  virtual SocketError GetOption(int32_t level, int32_t option, ByteSpan* value) = 0;
  virtual SocketError SetBlocking(bool blocking) = 0;
  // Of a datagram socket, the size of the next datagram.
  virtual SocketError BytesWaiting(uint32_t* count) = 0;

  // A datagram socket bound to an adapter's address also hears that network's broadcasts.
  virtual SocketError Bind(Endpoint local) = 0;
  virtual SocketError LocalEndpoint(Endpoint* local) = 0;
  virtual SocketError Listen(int32_t backlog) = 0;
  virtual std::unique_ptr<Socket> Accept(Endpoint* peer, SocketError* error) = 0;
  virtual SocketError Connect(Endpoint peer) = 0;
  // 0 for receiving, 1 for sending, 2 for both.
  virtual SocketError Shutdown(int32_t how) = 0;

  // The endpoints may be null. A datagram that does not fit is dropped with kMessageTooLong.
  virtual SocketTransfer Receive(ByteSpan buffer, int32_t flags, Endpoint* sender) = 0;
  virtual SocketTransfer Send(ByteView data, int32_t flags, const Endpoint* receiver) = 0;
};

struct SocketWatch {
  // A connect that failed counts as kFailed, and never as kWritable.
  enum Condition : uint8_t { kReadable, kWritable, kFailed };

  Socket* socket;
  Condition condition;
  bool met;
};

inline constexpr size_t kMaxSocketWatches = 192;

// Waits until a condition is met or a socket is abandoned, which meets its conditions.
SocketError WaitForSockets(std::span<SocketWatch> watches, uint32_t timeout_ms);

}  // namespace obrinda::platform
