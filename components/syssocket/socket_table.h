// The open sockets by their handles, for the other files of SysSocket.
#pragma once

#include <memory>

#include "components/syssocket/syssocket.h"

namespace obrinda::sockets {

// Whoever holds one keeps the descriptor from being reused, whoever closes the handle meanwhile.
using SharedSocket = std::shared_ptr<platform::Socket>;

void StartTable();
// Closes what was left open.
void StopTable();
bool IsStarted();

Handle Add(std::unique_ptr<platform::Socket> socket, ResultCode* result);
// Both null, with the reason, for a handle that stands for no socket.
SharedSocket Find(Handle handle, ResultCode* result);
SharedSocket Remove(Handle handle, ResultCode* result);

ResultCode ResultOf(platform::SocketError error);

}  // namespace obrinda::sockets
