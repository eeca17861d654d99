// TCP and UDP sockets, select and host lookup. Any thread may call any function. A handle is never
// given out twice, so one that was closed answers ERR_SOCK_NOT_A_SOCKET; closing a socket ends the
// waits of other threads on it.
#pragma once

#include <array>

#include "components/cm/types.h"
#include "platform/socket.h"

namespace obrinda {

enum : ResultCode {
  ERR_SOCK_NOT_INITIALISED = 513,
  ERR_SOCK_NOT_A_SOCKET = 514,
  ERR_SOCK_FAMILY_NOT_SUPPORTED = 515,
  ERR_SOCK_PROTOCOL_NOT_SUPPORTED = 516,
  ERR_SOCK_NO_BUFFER_SPACE = 517,
  ERR_SOCK_WOULD_BLOCK = 518,
  ERR_SOCK_ADDRESS_IN_USE = 519,
  ERR_SOCK_ADDRESS_NOT_AVAILABLE = 520,
  ERR_SOCK_CONNECTION_REFUSED = 521,
  ERR_SOCK_TIMEOUT = 522,
  ERR_SOCK_HOST_NOT_FOUND = 523,
  ERR_SOCK_HOST_UNREACHABLE = 524,
  ERR_SOCK_ALREADY_CONNECTED = 525,
  ERR_SOCK_NOT_CONNECTED = 526,
  ERR_SOCK_SHUT_DOWN = 527,
  ERR_SOCK_MESSAGE_TOO_LONG = 528,
  ERR_SOCK_CLOSED = 529,
};

enum SocketCommand : int32_t { kSocketBytesWaiting = 1, kSocketNonBlocking = 2 };

inline constexpr uint32_t kNoIpAddress = 0xFFFFFFFF;

// Ports and IP addresses are in network order, here and in the functions, unless it says otherwise.
struct SocketAddress {
  uint16_t family = platform::kFamilyIpv4;
  uint16_t port = 0;
  uint32_t address = 0;
  std::array<uint8_t, 8> zero{};
};

struct SocketSet {
  static constexpr uint32_t kCapacity = 64;

  uint32_t count = 0;
  std::array<Handle, kCapacity> sockets;
};

struct SocketTimeout {
  uint32_t seconds = 0;
  uint32_t microseconds = 0;

  static SocketTimeout FromMs(uint32_t ms) { return {ms / 1000, ms % 1000 * 1000}; }
};

// Valid until the next lookup on the same thread. Both lists end with a null pointer.
struct HostEntry {
  const char* name = nullptr;
  const char* const* aliases = nullptr;
  uint16_t address_type = 0;
  uint16_t address_length = 0;
  const uint32_t* const* addresses = nullptr;
};

struct UdpPeerInfo {
  uint32_t address;
  char text[32];
  uint32_t received;
  uint16_t port;
};

static_assert(sizeof(SocketAddress) == 16 && (sizeof(Word) != 4 || sizeof(HostEntry) == 16));

Handle SysSockCreate(int32_t family, int32_t type, int32_t protocol, ResultCode* result);
ResultCode SysSockClose(Handle socket);
Handle SysSockGetOSHandle(Handle socket);
ResultCode SysSockSetOption(Handle socket, int32_t level, int32_t option, const void* value,
                            int32_t size);
ResultCode SysSockGetOption(Handle socket, int32_t level, int32_t option, void* value,
                            int32_t* size);
ResultCode SysSockIoctl(Handle socket, int32_t command, int32_t* argument);

ResultCode SysSockBind(Handle socket, const SocketAddress* address, int32_t address_size);
ResultCode SysSockListen(Handle socket, int32_t backlog);
Handle SysSockAccept(Handle socket, SocketAddress* peer, int32_t* address_size, ResultCode* result);
// ERR_SOCK_WOULD_BLOCK while a non-blocking connect goes on; its failure shows in the error set.
ResultCode SysSockConnect(Handle socket, const SocketAddress* peer, int32_t address_size);
ResultCode SysSockShutdown(Handle socket, int32_t how);
// What the socket is bound to, for a caller that left the port to the system.
ResultCode GetLocalAddress(Handle socket, SocketAddress* address);

// These answer a count of bytes. ERR_SOCK_CLOSED also for the orderly end of a stream, and for an
// empty datagram.
int32_t SysSockRecv(Handle socket, void* buffer, int32_t size, int32_t flags, ResultCode* result);
int32_t SysSockSend(Handle socket, const void* data, int32_t size, int32_t flags,
                    ResultCode* result);
int32_t SysSockRecvFrom(Handle socket, void* buffer, int32_t size, int32_t flags,
                        SocketAddress* sender, int32_t address_size, ResultCode* result);
int32_t SysSockSendTo(Handle socket, const void* data, int32_t size, int32_t flags,
                      const SocketAddress* receiver, int32_t address_size, ResultCode* result);

// Leaves in each set the sockets that are ready; a null time-out means no limit. A socket that was
// closed before the call fails it with the sets unchanged; one closed during it counts as ready.
ResultCode SysSockSelect(int32_t count, SocketSet* read, SocketSet* write, SocketSet* error,
                         const SocketTimeout* timeout, int32_t* ready);
void SysSockFdZero(SocketSet* set);
void SysSockFdInit(Handle socket, SocketSet* set);
int32_t SysSockFdIsset(Handle socket, const SocketSet* set);

ResultCode SysSockGetHostName(char* buffer, int32_t size);
// The lowest 15 addresses, in ascending order.
ResultCode SysSockGetHostByName(const char* name, HostEntry* entry);
ResultCode SysSockInetNtoa(const uint32_t* address, char* buffer, int32_t size);
ResultCode SysSockInetAddr(const char* text, uint32_t* address);
ResultCode SysSockGetSubnetMask(const char* address, char* buffer, int32_t size);
ResultCode SysSockSetSubnetMask(const char* address, const char* mask);
ResultCode SysSockSetIPAddress(const char* adapter, const char* address);
ResultCode SysSockPing(const char* address, uint32_t timeout_ms, uint32_t* reply_ms);

uint16_t SysSockHtons(uint16_t value);
uint32_t SysSockHtonl(uint32_t value);
uint16_t SysSockNtohs(uint16_t value);
uint32_t SysSockNtohl(uint32_t value);

// Bound to the port, which is in host order, unless that is 0.
Handle SysSockCreateUdp(int32_t unused, uint16_t port, ResultCode* result);
ResultCode SysSockCloseUdp(Handle socket);
int32_t SysSockSendToUdp(Handle socket, uint16_t port, const char* address, const void* data,
                         int32_t size, ResultCode* result);
int32_t SysSockRecvFromUdp(Handle socket, void* buffer, int32_t size, UdpPeerInfo* peer,
                           ResultCode* result);
// An empty datagram counts 0 although it waits; to drain a socket, read it without blocking.
int32_t SysSockGetRecvSizeUdp(Handle socket, uint32_t timeout_ms, ResultCode* result);

}  // namespace obrinda
