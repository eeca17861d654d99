// Sockets as the library's own code uses them: an owned handle, and the calls that every user
// makes.
#pragma once

#include <string>
#include <utility>

#include "components/syssocket/syssocket.h"

namespace obrinda {

class Socket {
 public:
  Socket() = default;
  explicit Socket(Handle handle) : handle_(handle) {}
  Socket(platform::SocketType type, ResultCode* result)
      : handle_(SysSockCreate(platform::kFamilyIpv4, type, 0, result)) {}
  Socket(Socket&& other) noexcept : handle_(other.Release()) {}
  Socket& operator=(Socket other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Socket() { SysSockClose(handle_); }

  explicit operator bool() const { return IsValid(handle_); }
  Handle handle() const { return handle_; }
  Handle Release() { return std::exchange(handle_, kInvalidHandle); }

  ResultCode SetOption(platform::SocketLevel level, platform::SocketOption option,
                       int32_t value = 1) const {
    return SysSockSetOption(handle_, level, option, &value, sizeof value);
  }
  ResultCode SetNonBlocking() const {
    int32_t on = 1;
    return SysSockIoctl(handle_, kSocketNonBlocking, &on);
  }
  ResultCode Bind(SocketAddress local) const { return SysSockBind(handle_, &local, sizeof local); }
  ResultCode Connect(SocketAddress peer) const {
    return SysSockConnect(handle_, &peer, sizeof peer);
  }

 private:
  Handle handle_ = kInvalidHandle;
};

// These answer ERR_OK or ERR_SOCK_TIMEOUT, unless the socket is gone. The time-out may be kForever.
ResultCode AwaitReadable(Handle socket, uint32_t timeout_ms);
ResultCode AwaitWritable(Handle socket, uint32_t timeout_ms);
// For a non-blocking connect; ERR_SOCK_CONNECTION_REFUSED when it failed for whatever reason.
ResultCode AwaitConnected(Handle socket, uint32_t timeout_ms);

// A dotted address as it is, else the lowest address of the host of that name.
ResultCode ResolveHostAddress(const char* host, uint32_t* address);
std::string IpAddressText(uint32_t address);

}  // namespace obrinda
