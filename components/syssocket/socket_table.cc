#include "components/syssocket/socket_table.h"

#include <map>
#include <mutex>

#include "components/cm/component.h"

namespace obrinda::sockets {
namespace {

using Table = std::map<Handle, SharedSocket>;

constinit std::mutex g_mutex;             // A leaf.
constinit ComponentState<Table> g_table;  // Guarded by g_mutex.
constinit Word g_last_handle = 0;         // Guarded by g_mutex.

// The count wraps on 32 bits, if only after years.
Handle NextHandle() {
  while (true) {
    const auto handle = reinterpret_cast<Handle>(++g_last_handle);
    if (IsValid(handle) && !g_table->contains(handle)) return handle;
  }
}

SharedSocket FindLocked(Handle handle, ResultCode* result) {
  if (handle == kInvalidHandle) return Answer(nullptr, result, ERR_PARAMETER);
  if (!g_table) return Answer(nullptr, result, ERR_SOCK_NOT_INITIALISED);
  const auto found = g_table->find(handle);
  if (found == g_table->end()) return Answer(nullptr, result, ERR_SOCK_NOT_A_SOCKET);
  return Answer(found->second, result, ERR_OK);
}

}  // namespace

void StartTable() {
  const std::lock_guard guard(g_mutex);
  if (!g_table) g_table.Create();
}

void StopTable() {
  const std::lock_guard guard(g_mutex);
  if (!g_table) return;
  for (const auto& [handle, socket] : *g_table) socket->Abandon();
  g_table.Destroy();
}

bool IsStarted() { return static_cast<bool>(g_table); }

Handle Add(std::unique_ptr<platform::Socket> socket, ResultCode* result) {
  const std::lock_guard guard(g_mutex);
  if (!g_table) return Answer(kInvalidHandle, result, ERR_SOCK_NOT_INITIALISED);
  const Handle handle = NextHandle();
  g_table->emplace(handle, std::move(socket));
  return Answer(handle, result, ERR_OK);
}

SharedSocket Find(Handle handle, ResultCode* result) {
  const std::lock_guard guard(g_mutex);
  return FindLocked(handle, result);
}

SharedSocket Remove(Handle handle, ResultCode* result) {
  const std::lock_guard guard(g_mutex);
  SharedSocket socket = FindLocked(handle, result);
  if (socket) g_table->erase(handle);
  return socket;
}

ResultCode ResultOf(platform::SocketError error) {
  using enum platform::SocketError;
  static_assert(ERR_SOCK_NOT_INITIALISED + static_cast<int>(kConnectionLost) == ERR_SOCK_CLOSED);
  if (error == kNone) return ERR_OK;
  if (error == kOther) return ERR_FAILED;
  return ERR_SOCK_NOT_INITIALISED + static_cast<ResultCode>(error);
}

}  // namespace obrinda::sockets
