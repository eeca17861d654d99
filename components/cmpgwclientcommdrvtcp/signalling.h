// The loopback connection through which the select thread is woken.
#pragma once

#include "components/syssocket/socket.h"

namespace obrinda::gwtcp {

inline constexpr uint16_t kSignallingPort = 4965;

// On the signalling port, or on a free one while another process has that. Each failure is logged
// and gives no socket.
Socket ListenForSignals();
// Connects to the listener and proves itself, which needs nobody to accept. Never blocks later.
Socket ConnectSignalSender(const Socket& listener);
// Turns away whoever else has connected, and ends when the listener is closed.
Socket AcceptSignalReceiver(Handle listener);

}  // namespace obrinda::gwtcp
