// The gateway client as the library's own code calls it: its functions under their registered
// names, and what a caller needs that must not wait for ever.
#pragma once

#include "components/cmpgwclient/comm_driver.h"

namespace obrinda {

inline constexpr auto GWClientGetInterfaceVersion = GetInterfaceVersion;
inline constexpr auto GWClientBeginConnectToGateway = BeginConnectToGateway;
inline constexpr auto GWClientEndConnectToGateway = EndConnectToGateway;
inline constexpr auto GWClientDisconnectFromGateway = DisconnectFromGateway;
inline constexpr auto GWClientBeginIncrementalResolveAllNodes = BeginIncrementalResolveAllNodes;
inline constexpr auto GWClientBeginIncrementalResolveAllNodes2 = BeginIncrementalResolveAllNodes2;
inline constexpr auto GWClientEndIncrementalResolveAllNodes = EndIncrementalResolveAllNodes;
inline constexpr auto GWClientBeginIncrementalResolveName = BeginIncrementalResolveName;
inline constexpr auto GWClientEndIncrementalResolveName = EndIncrementalResolveName;
inline constexpr auto GWClientBeginSendRequest = BeginSendRequest;
inline constexpr auto GWClientEndSendRequest = EndSendRequest;
inline constexpr auto GWClientBeginOpenChannel = BeginOpenChannel;
inline constexpr auto GWClientBeginOpenChannel2 = BeginOpenChannel2;
inline constexpr auto GWClientEndOpenChannel = EndOpenChannel;
inline constexpr auto GWClientBeginCloseChannel = BeginCloseChannel;
inline constexpr auto GWClientEndCloseChannel = EndCloseChannel;

// These two answer ERR_OK, not the number of drivers.
ResultCode GWClientEnumCommDrivers(GWCommDriverCallback callback);
ResultCode GWClientEnumCommDrivers2(GWCommDriverCallback2 callback, Word user_value);

namespace gw {

// BeginConnectToGateway for a connection of limited patience: each of its requests, the connect
// included, ends with ERR_TIMEOUT once neither bytes nor a progress report of it have moved for so
// long. With `async` the id is given at once, so that a disconnect can call the connect off.
ResultCode BeginConnect(uint32_t patience_ms, uint32_t driver_index, CommDriverParamValues values,
                        GWConnectionId* connection, GWClientAsyncInfo* async);

// For the requests that are begun from now on.
void SetPatience(GWConnectionId connection, uint32_t patience_ms);

// True on a thread that is inside the client, as in a node callback of a resolution. A request
// that would wait for its reply is refused there, since no reply can arrive while it waits: the
// refusal says nothing of the connection.
bool RefusesWaitsHere();

// In place of End, for a request without a completion callback: frees it without waiting. No node
// callback of it runs afterwards.
void Withdraw(const GWClientAsyncInfo& async);

}  // namespace gw
}  // namespace obrinda
