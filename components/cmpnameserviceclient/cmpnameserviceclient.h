// Finds V3 nodes by name or by address, through the first router instance. Any thread may ask.
#pragma once

#include <array>
#include <string_view>

#include "components/cmpcommunicationlib/cmpcommunicationlib.h"

namespace obrinda {

// A reply from its ninth byte on, in the layout of its version. Read it with DescribeNode.
struct NSNodeInfo;

// What a node says of itself; what an old version does not carry is zero or empty. The names point
// into the node information, and a NUL follows each.
struct NodeDescription {
  uint16_t short_value = 0;
  uint8_t byte_value = 0;
  std::array<uint32_t, 3> values{};
  NodeAddress parent;
  std::u16string_view node_name = u"";
  std::u16string_view device_name = u"";
  std::u16string_view vendor_name = u"";
};

// For the node information that a callback is handed, during that call.
NodeDescription DescribeNode(const NSNodeInfo* info, uint16_t version);

// A reply comes with ERR_OK, on a block driver's thread and inside the router's lock: the callback
// may send, but must not wait for a thread that needs the router, nor for the network, and may call
// no other function of ours that takes a lock, those of CVelmor and the gateway client included. A
// request that is still pending after 10 s ends with ERR_TIMEOUT and no node, on the idle task,
// which also serves the network, so there too the callback must not block. No call follows or
// overlaps the one with `last` set. A request that is pending when the runtime stops gets no last
// call.
using NSResolveCallback = void (*)(ResultCode result, NodeAddress node, const NSNodeInfo* info,
                                   uint16_t version, void* context, int32_t last);

// All answer ERR_FAILED without a router or for a name too long, ERR_NO_FREE_ENTRY while eight
// requests are pending, and ERR_PARAMETER for a null name or callback; no call follows then. Else
// they answer the router's result, and the request is pending even when it could not be sent.
ResultCode NSResolveName(const char16_t* name, void* context, NSResolveCallback callback);
// Ends with the first reply.
ResultCode NSResolveAddress(NodeAddress address, void* context, NSResolveCallback callback);
ResultCode NSResolveAll(void* context, NSResolveCallback callback);
ResultCode NSResolveAll2(void* context, NSResolveCallback callback);

}  // namespace obrinda
