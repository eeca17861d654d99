// Socket sets, and waiting for sockets.
#include <algorithm>

#include "components/syssocket/socket.h"
#include "components/syssocket/socket_table.h"
#include "platform/clock.h"

namespace obrinda {
namespace {

using platform::SocketWatch;

std::span<const Handle> Members(const SocketSet* set) {
  if (set == nullptr) return {};
  return {set->sockets.data(), std::min(set->count, SocketSet::kCapacity)};
}

uint32_t MillisecondsOf(const SocketTimeout* timeout) {
  if (timeout == nullptr) return platform::kForever;
  const uint64_t ms =
      uint64_t{timeout->seconds} * 1000 + (uint64_t{timeout->microseconds} + 999) / 1000;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, platform::kForever - 1));
}

// Takes the set's watches off the front of `watches`.
uint32_t KeepReady(SocketSet* set, std::span<SocketWatch>& watches) {
  if (set == nullptr) return 0;
  const std::span<const Handle> members = Members(set);
  set->count = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (watches[i].met) set->sockets[set->count++] = members[i];
  }
  watches = watches.subspan(members.size());
  return set->count;
}

ResultCode Await(Handle handle, std::span<SocketWatch> watches, uint32_t timeout_ms) {
  ResultCode result = ERR_OK;
  const sockets::SharedSocket socket = sockets::Find(handle, &result);
  if (!socket) return result;
  for (SocketWatch& watch : watches) watch.socket = socket.get();
  return sockets::ResultOf(platform::WaitForSockets(watches, timeout_ms));
}

}  // namespace

void SysSockFdZero(SocketSet* set) {
  if (set != nullptr) set->count = 0;
}

void SysSockFdInit(Handle socket, SocketSet* set) {
  if (set != nullptr && set->count < SocketSet::kCapacity) set->sockets[set->count++] = socket;
}

int32_t SysSockFdIsset(Handle socket, const SocketSet* set) {
  const std::span<const Handle> members = Members(set);
  return std::ranges::find(members, socket) != members.end() ? 1 : 0;
}

ResultCode SysSockSelect(int32_t, SocketSet* read, SocketSet* write, SocketSet* error,
                         const SocketTimeout* timeout, int32_t* ready) {
  if (ready == nullptr) return ERR_PARAMETER;
  *ready = -1;
  if (!sockets::IsStarted()) return ERR_SOCK_NOT_INITIALISED;

  // In the order of the conditions.
  const std::array sets{read, write, error};
  static_assert(sets.size() * SocketSet::kCapacity <= platform::kMaxSocketWatches);
  std::array<sockets::SharedSocket, platform::kMaxSocketWatches> held;
  std::array<SocketWatch, platform::kMaxSocketWatches> room;
  size_t count = 0;
  for (const auto condition :
       {SocketWatch::kReadable, SocketWatch::kWritable, SocketWatch::kFailed}) {
    for (const Handle handle : Members(sets[condition])) {
      held[count] = sockets::Find(handle, nullptr);
      if (!held[count]) return ERR_SOCK_NOT_A_SOCKET;
      room[count] = {held[count].get(), condition, false};
      ++count;
    }
  }
  // Nothing could end that wait.
  if (count == 0 && timeout == nullptr) return ERR_FAILED;

  std::span watches(room.data(), count);
  const ResultCode result =
      sockets::ResultOf(platform::WaitForSockets(watches, MillisecondsOf(timeout)));
  if (result != ERR_OK && result != ERR_SOCK_TIMEOUT) return result;
  *ready = 0;
  for (SocketSet* set : sets) *ready += static_cast<int32_t>(KeepReady(set, watches));
  return result;
}

ResultCode AwaitReadable(Handle socket, uint32_t timeout_ms) {
  SocketWatch watch[] = {{.condition = SocketWatch::kReadable}};
  return Await(socket, watch, timeout_ms);
}

ResultCode AwaitWritable(Handle socket, uint32_t timeout_ms) {
  SocketWatch watch[] = {{.condition = SocketWatch::kWritable}};
  return Await(socket, watch, timeout_ms);
}

ResultCode AwaitConnected(Handle socket, uint32_t timeout_ms) {
  SocketWatch watches[] = {{.condition = SocketWatch::kFailed},
                           {.condition = SocketWatch::kWritable}};
  const ResultCode result = Await(socket, watches, timeout_ms);
  return result == ERR_OK && watches[0].met ? ERR_SOCK_CONNECTION_REFUSED : result;
}

}  // namespace obrinda
