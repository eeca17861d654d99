#include "platform/socket.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>

#include "platform/network.h"
#include "platform/posix/socket_options.h"
#include "platform/posix/wait.h"

namespace obrinda::platform {
namespace {

using enum SocketError;

// These have the same numbers for controller programs and here.
constexpr int kPassedFlags = MSG_OOB | MSG_PEEK | MSG_DONTROUTE;
static_assert(kPassedFlags == 7 && AF_INET == kFamilyIpv4 && SHUT_RDWR == 2);

SocketError ErrorOf(int number) {
  switch (number) {
    case EBADF:
    case ENOTSOCK:
      return kNotASocket;
    case EAFNOSUPPORT:
      return kFamilyNotSupported;
    case EPROTONOSUPPORT:
      return kProtocolNotSupported;
    case ENOBUFS:
    case ENOMEM:
      return kNoBufferSpace;
    case EAGAIN:
    case EINPROGRESS:
    case EALREADY:
      return kWouldBlock;
    case EADDRINUSE:
      return kAddressInUse;
    case EADDRNOTAVAIL:
      return kAddressNotAvailable;
    case ECONNREFUSED:
      return kConnectionRefused;
    case ETIMEDOUT:
      return kTimedOut;
    case EHOSTUNREACH:
      return kHostUnreachable;
    case EISCONN:
      return kAlreadyConnected;
    case ENOTCONN:
      return kNotConnected;
    case EPIPE:
    case ESHUTDOWN:
      return kShutDown;
    case EMSGSIZE:
      return kMessageTooLong;
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
      return kConnectionLost;
    default:
      return kOther;
  }
}

class NativeAddress {
 public:
  explicit NativeAddress(Endpoint endpoint = {})
      : address_{.sin_family = AF_INET, .sin_port = endpoint.port, .sin_addr = {endpoint.address}} {
  }

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&address_); }
  Endpoint endpoint() const { return {address_.sin_addr.s_addr, address_.sin_port}; }

  socklen_t size = sizeof(sockaddr_in);

 private:
  sockaddr_in address_;
};

// This system delivers a network's broadcasts only to sockets bound to its broadcast address.
Descriptor OpenBroadcastEar(Endpoint local) {
  for (const AdapterAddress& adapter : AdapterAddresses()) {
    if (adapter.address != local.address || adapter.loopback) continue;
    NativeAddress broadcast({adapter.address | ~adapter.mask, local.port});
    if (broadcast.endpoint().address == local.address) break;
    Descriptor ear(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Two addresses of the host may lie in one network.
    const int on = 1;
    setsockopt(ear.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(ear.get(), broadcast.get(), broadcast.size) == 0) return ear;
  }
  return {};
}

class PosixSocket final : public Socket {
 public:
  PosixSocket(Descriptor descriptor, bool stream, bool blocking)
      : descriptor_(std::move(descriptor)), stream_(stream), blocking_(blocking) {}
  ~PosixSocket() override { Descriptor(ear_.load()).Close(); }

  void Abandon() override {
    abandoned_ = true;
    // Wakes the waiters of an unconnected socket too, although it then reports a failure.
    shutdown(fd(), SHUT_RDWR);
  }

  SocketError SetOption(int32_t level, int32_t option, ByteView value) override {
    return Outcome(SetNativeOption(fd(), level, option, value));
  }

  SocketError GetOption(int32_t level, int32_t option, ByteSpan* value) override {
    return Outcome(GetNativeOption(fd(), level, option, value));
  }

  SocketError SetBlocking(bool blocking) override {
    int non_blocking = blocking ? 0 : 1;
    blocking_ = blocking;
    return Outcome(ioctl(fd(), FIONBIO, &non_blocking) == 0);
  }

  SocketError BytesWaiting(uint32_t* count) override {
    int waiting = 0;
    const bool asked = ioctl(fd(), FIONREAD, &waiting) == 0;
    if (asked && waiting == 0 && ear_ >= 0) ioctl(ear_, FIONREAD, &waiting);
    if (asked) *count = waiting;
    return Outcome(asked);
  }

  SocketError Bind(Endpoint local) override {
    NativeAddress address(local);
    if (bind(fd(), address.get(), address.size) != 0) return Outcome(false);
    if (!stream_ && local.address != INADDR_ANY && LocalEndpoint(&local) == kNone) {
      ear_ = OpenBroadcastEar(local).Release();
    }
    return kNone;
  }

  SocketError LocalEndpoint(Endpoint* local) override {
    NativeAddress address;
    if (getsockname(fd(), address.get(), &address.size) != 0) return Outcome(false);
    *local = address.endpoint();
    return kNone;
  }

  SocketError Listen(int32_t backlog) override { return Outcome(listen(fd(), backlog) == 0); }

  std::unique_ptr<Socket> Accept(Endpoint* peer, SocketError* error) override {
    NativeAddress address;
    const bool blocking = blocking_;
    const int flags = SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK);
    Descriptor accepted(
        Uninterrupted([&] { return accept4(fd(), address.get(), &address.size, flags); }));
    *error = Outcome(static_cast<bool>(accepted));
    if (*error != kNone) return nullptr;
    *peer = address.endpoint();
    return std::make_unique<PosixSocket>(std::move(accepted), true, blocking);
  }

  SocketError Connect(Endpoint peer) override {
    NativeAddress address(peer);
    const SocketError error =
        Outcome(Uninterrupted([&] { return connect(fd(), address.get(), address.size); }) == 0);
    // This system answers the first call after a background connect with success.
    if (connecting_.exchange(error == kWouldBlock) && error == kNone) return kAlreadyConnected;
    return error;
  }

  SocketError Shutdown(int32_t how) override {
    const bool done = shutdown(fd(), how) == 0;
    if (done && (how == SHUT_WR || how == SHUT_RDWR)) shut_for_sending_ = true;
    return Outcome(done);
  }

  SocketTransfer Receive(ByteSpan buffer, int32_t flags, Endpoint* sender) override {
    NativeAddress address;
    const auto receive = [&](int descriptor, int more_flags) {
      return Uninterrupted([&] {
        return recvfrom(descriptor, buffer.data(), buffer.size(),
                        (flags & kPassedFlags) | (stream_ ? 0 : MSG_TRUNC) | more_flags,
                        address.get(), &address.size);
      });
    };
    const ssize_t size = ear_ < 0 ? receive(fd(), 0) : ReceiveWithEar(receive);
    if (const SocketError error = Outcome(size >= 0); error != kNone) return {0, error};
    if (static_cast<size_t>(size) > buffer.size()) return {0, kMessageTooLong};
    if (sender != nullptr) *sender = address.endpoint();
    return {static_cast<size_t>(size)};
  }

  SocketTransfer Send(ByteView data, int32_t flags, const Endpoint* receiver) override {
    NativeAddress address(receiver != nullptr ? *receiver : Endpoint{});
    const ssize_t size = Uninterrupted([&] {
      return sendto(fd(), data.data(), data.size(), (flags & kPassedFlags) | MSG_NOSIGNAL,
                    receiver != nullptr ? address.get() : nullptr,
                    receiver != nullptr ? address.size : 0);
    });
    // This system says "broken pipe" as well when the peer reset the connection, once it has told
    // so; only a shutdown of our own makes it one.
    if (size < 0 && errno == EPIPE && !shut_for_sending_ && !abandoned_) {
      return {0, kConnectionLost};
    }
    if (size < 0) return {0, Outcome(false)};
    return {static_cast<size_t>(size)};
  }

  int fd() const { return descriptor_.get(); }
  int ear() const { return ear_; }

  bool Meets(SocketWatch::Condition condition, int events) {
    if (events == 0) return false;
    if (abandoned_) return true;
    const bool broken = (events & (POLLERR | POLLHUP)) != 0;
    const bool connect_failed = connecting_ && broken;
    switch (condition) {
      case SocketWatch::kReadable:
        return true;
      case SocketWatch::kWritable:
        if (!broken) connecting_ = false;
        return !connect_failed;
      case SocketWatch::kFailed:
        return connect_failed || (events & POLLPRI) != 0;
    }
    return false;
  }

 private:
  SocketError Outcome(bool succeeded) const {
    if (abandoned_) return kNotASocket;
    if (succeeded) return kNone;
    const SocketError error = ErrorOf(errno);
    // That is how this system reports that the socket's own time-out has passed.
    return error == kWouldBlock && blocking_ ? kTimedOut : error;
  }

  uint32_t ReceiveTimeoutMs() {
    uint32_t ms = 0;
    ByteSpan value(reinterpret_cast<uint8_t*>(&ms), sizeof ms);
    GetOption(kLevelSocket, kOptionReceiveTimeout, &value);
    return ms != 0 ? ms : kForever;
  }

  template <typename ReceiveFrom>
  ssize_t ReceiveWithEar(ReceiveFrom receive) {
    while (true) {
      ssize_t size = receive(fd(), MSG_DONTWAIT);
      if (size < 0 && errno == EAGAIN) size = receive(ear_, MSG_DONTWAIT);
      if (size >= 0 || errno != EAGAIN || !blocking_ || abandoned_) return size;
      std::array<pollfd, 2> both{{{fd(), POLLIN}, {ear_, POLLIN}}};
      const int woken = Poll(both, Deadline(ReceiveTimeoutMs()));
      if (woken == 0) errno = ETIMEDOUT;
      if (woken <= 0) return -1;
      if ((both[0].revents & POLLHUP) != 0) return 0;
    }
  }

  const Descriptor descriptor_;
  const bool stream_;
  std::atomic<int> ear_ = -1;  // Owned; set by the one Bind that can succeed.
  std::atomic<bool> blocking_;
  std::atomic<bool> connecting_ = false;
  std::atomic<bool> abandoned_ = false;
  std::atomic<bool> shut_for_sending_ = false;
};

PosixSocket& SocketOf(const SocketWatch& watch) { return static_cast<PosixSocket&>(*watch.socket); }

}  // namespace

std::unique_ptr<Socket> Socket::Create(int32_t family, int32_t type, int32_t protocol,
                                       SocketError* error) {
  *error = family != kFamilyIpv4 ? kFamilyNotSupported : kOther;
  if (family != kFamilyIpv4 || type < kStreamSocket || type > kRawSocket) return nullptr;
  constexpr int kNativeTypes[] = {0, SOCK_STREAM, SOCK_DGRAM, SOCK_RAW};
  Descriptor descriptor(socket(AF_INET, kNativeTypes[type] | SOCK_CLOEXEC, protocol));
  *error = descriptor ? kNone : ErrorOf(errno);
  if (!descriptor) return nullptr;
  return std::make_unique<PosixSocket>(std::move(descriptor), type == kStreamSocket, true);
}

SocketError WaitForSockets(std::span<SocketWatch> watches, uint32_t timeout_ms) {
  if (watches.size() > kMaxSocketWatches) return kOther;
  // Two for each watch: the socket, and its ear for broadcasts or -1, which is passed over.
  std::array<pollfd, 2 * kMaxSocketWatches> room;
  const std::span<pollfd> polled(room.data(), 2 * watches.size());
  for (size_t i = 0; i < watches.size(); ++i) {
    constexpr int16_t kEvents[] = {POLLIN, POLLOUT, POLLPRI};
    const bool reading = watches[i].condition == SocketWatch::kReadable;
    polled[2 * i] = {SocketOf(watches[i]).fd(), kEvents[watches[i].condition]};
    polled[2 * i + 1] = {reading ? SocketOf(watches[i]).ear() : -1, POLLIN};
  }

  const Deadline deadline(timeout_ms);
  while (true) {
    const int woken = Poll(polled, deadline);
    if (woken < 0) return ErrorOf(errno);
    bool any = false;
    for (size_t i = 0; i < watches.size(); ++i) {
      const int events = polled[2 * i].revents | polled[2 * i + 1].revents;
      watches[i].met = SocketOf(watches[i]).Meets(watches[i].condition, events);
      any = any || watches[i].met;
      // Errors are reported unasked, and would end every further poll at once.
      if (events != 0) polled[2 * i].fd = -1;
    }
    if (any) return kNone;
    if (woken == 0) return kTimedOut;
  }
}

}  // namespace obrinda::platform
