// The calls on one socket.
#include "components/syssocket/socket_table.h"

namespace obrinda {
namespace {

using platform::Endpoint;
using platform::SocketError;
using sockets::ResultOf;

template <typename Call>
ResultCode WithSocket(Handle handle, Call call) {
  ResultCode result = ERR_OK;
  const sockets::SharedSocket socket = sockets::Find(handle, &result);
  if (!socket) return result;
  return CatchingExhaustion(ERR_SOCK_NO_BUFFER_SPACE, [&] { return ResultOf(call(*socket)); });
}

// `make` answers the new socket, or null and why.
template <typename Make>
Handle AddSocket(ResultCode* result, Make make) {
  SetResult(result, ERR_SOCK_NO_BUFFER_SPACE);
  return CatchingExhaustion(kInvalidHandle, [&] {
    SocketError error = SocketError::kNone;
    auto socket = make(&error);
    if (!socket) return Answer(kInvalidHandle, result, ResultOf(error));
    return sockets::Add(std::move(socket), result);
  });
}

enum class IfNothing : uint8_t { kClosed, kFine };

template <typename Call>
int32_t Transfer(Handle handle, IfNothing if_nothing, ResultCode* result, Call call) {
  const sockets::SharedSocket socket = sockets::Find(handle, result);
  if (!socket) return 0;
  const platform::SocketTransfer moved = call(*socket);
  if (moved.error != SocketError::kNone) return Answer(0, result, ResultOf(moved.error));
  const bool closed = moved.size == 0 && if_nothing == IfNothing::kClosed;
  return Answer(static_cast<int32_t>(moved.size), result,
                closed ? ResultCode{ERR_SOCK_CLOSED} : ERR_OK);
}

Endpoint EndpointOf(const SocketAddress& address) { return {address.address, address.port}; }

SocketAddress AddressOf(Endpoint endpoint) {
  return {.port = endpoint.port, .address = endpoint.address};
}

ByteSpan BufferOf(void* buffer, int32_t size) {
  return {static_cast<uint8_t*>(buffer), static_cast<size_t>(size)};
}

}  // namespace

Handle SysSockCreate(int32_t family, int32_t type, int32_t protocol, ResultCode* result) {
  return AddSocket(result, [&](SocketError* error) {
    return platform::Socket::Create(family, type, protocol, error);
  });
}

ResultCode SysSockClose(Handle socket) {
  ResultCode result = ERR_OK;
  const sockets::SharedSocket closed = sockets::Remove(socket, &result);
  // With no other holder, the descriptor's own close keeps to the linger option.
  if (closed.use_count() > 1) closed->Abandon();
  return result;
}

Handle SysSockGetOSHandle(Handle socket) { return socket; }

ResultCode SysSockSetOption(Handle socket, int32_t level, int32_t option, const void* value,
                            int32_t size) {
  if (value == nullptr || size <= 0) return ERR_PARAMETER;
  return WithSocket(socket,
                    [&](auto& it) { return it.SetOption(level, option, AsBytes(value, size)); });
}

ResultCode SysSockGetOption(Handle socket, int32_t level, int32_t option, void* value,
                            int32_t* size) {
  if (value == nullptr || size == nullptr || *size <= 0) return ERR_PARAMETER;
  ByteSpan stored = BufferOf(value, *size);
  const ResultCode result =
      WithSocket(socket, [&](auto& it) { return it.GetOption(level, option, &stored); });
  *size = static_cast<int32_t>(stored.size());
  return result;
}

ResultCode SysSockIoctl(Handle socket, int32_t command, int32_t* argument) {
  if (argument == nullptr) return ERR_PARAMETER;
  return WithSocket(socket, [&](platform::Socket& it) {
    if (command == kSocketNonBlocking) return it.SetBlocking(*argument == 0);
    if (command != kSocketBytesWaiting) return SocketError::kOther;
    return it.BytesWaiting(reinterpret_cast<uint32_t*>(argument));
  });
}

ResultCode SysSockBind(Handle socket, const SocketAddress* address, int32_t) {
  if (address == nullptr) return ERR_PARAMETER;
  return WithSocket(socket, [&](platform::Socket& it) {
    if (address->family != platform::kFamilyIpv4) return SocketError::kFamilyNotSupported;
    return it.Bind(EndpointOf(*address));
  });
}

ResultCode SysSockListen(Handle socket, int32_t backlog) {
  return WithSocket(socket, [&](auto& it) { return it.Listen(backlog); });
}

Handle SysSockAccept(Handle socket, SocketAddress* peer, int32_t* address_size,
                     ResultCode* result) {
  if (peer == nullptr || address_size == nullptr) {
    return Answer(kInvalidHandle, result, ERR_PARAMETER);
  }
  const sockets::SharedSocket listener = sockets::Find(socket, result);
  if (!listener) return kInvalidHandle;
  Endpoint from;
  const Handle accepted =
      AddSocket(result, [&](SocketError* error) { return listener->Accept(&from, error); });
  if (IsValid(accepted)) {
    *peer = AddressOf(from);
    *address_size = sizeof *peer;
  }
  return accepted;
}

ResultCode SysSockConnect(Handle socket, const SocketAddress* peer, int32_t) {
  if (peer == nullptr) return ERR_PARAMETER;
  return WithSocket(socket, [&](platform::Socket& it) {
    if (peer->family != platform::kFamilyIpv4) return SocketError::kFamilyNotSupported;
    return it.Connect(EndpointOf(*peer));
  });
}

ResultCode SysSockShutdown(Handle socket, int32_t how) {
  return WithSocket(socket, [&](auto& it) { return it.Shutdown(how); });
}

ResultCode GetLocalAddress(Handle socket, SocketAddress* address) {
  Endpoint local;
  const ResultCode result = WithSocket(socket, [&](auto& it) { return it.LocalEndpoint(&local); });
  *address = AddressOf(local);
  return result;
}

int32_t SysSockRecv(Handle socket, void* buffer, int32_t size, int32_t flags, ResultCode* result) {
  if (buffer == nullptr || size < 0) return Answer(0, result, ERR_PARAMETER);
  return Transfer(socket, IfNothing::kClosed, result,
                  [&](auto& it) { return it.Receive(BufferOf(buffer, size), flags, nullptr); });
}

int32_t SysSockSend(Handle socket, const void* data, int32_t size, int32_t flags,
                    ResultCode* result) {
  if (data == nullptr || size < 0) return Answer(0, result, ERR_PARAMETER);
  return Transfer(socket, IfNothing::kClosed, result,
                  [&](auto& it) { return it.Send(AsBytes(data, size), flags, nullptr); });
}

int32_t SysSockRecvFrom(Handle socket, void* buffer, int32_t size, int32_t flags,
                        SocketAddress* sender, int32_t, ResultCode* result) {
  if (buffer == nullptr || size < 0 || sender == nullptr) return Answer(0, result, ERR_PARAMETER);
  Endpoint from = EndpointOf(*sender);
  const int32_t received = Transfer(socket, IfNothing::kClosed, result, [&](auto& it) {
    return it.Receive(BufferOf(buffer, size), flags, &from);
  });
  *sender = AddressOf(from);
  return received;
}

int32_t SysSockSendTo(Handle socket, const void* data, int32_t size, int32_t flags,
                      const SocketAddress* receiver, int32_t, ResultCode* result) {
  if (data == nullptr || size < 0 || receiver == nullptr) return Answer(0, result, ERR_PARAMETER);
  const Endpoint to = EndpointOf(*receiver);
  return Transfer(socket, IfNothing::kFine, result,
                  [&](auto& it) { return it.Send(AsBytes(data, size), flags, &to); });
}

}  // namespace obrinda
