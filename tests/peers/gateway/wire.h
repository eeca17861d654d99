// The gateway's side of its messages.
#pragma once

#include "tests/peers/gateway/gateway.h"

namespace obrinda::peers::v3::wire {

// Of requests and replies alike.
inline constexpr size_t kGatewayHeaderSize = 16;

struct RequestHeader {
  uint32_t command = 0;
  uint32_t id = 0;
  uint32_t payload_size = 0;
};

enum ReplyKind : uint16_t { kFinal = 1, kPartial = 2, kProgress = 3 };

struct OpenRequest {
  Address address;
  uint32_t buffer_size = 0;
};

// These throw Malformed.
RequestHeader ReadRequestHeader(OctetView header);
OpenRequest ReadOpenRequest(Unpacker& in, GatewayVersion version);
std::string ReadNodeName(Unpacker& in);

void WriteReply(Octets& reply, uint32_t id, ReplyKind kind, uint16_t result, OctetView payload);
Octets OpenedPayload(uint32_t channel_id, uint32_t buffer_size, std::endian order,
                     GatewayVersion version);
Octets ProgressPayload(uint32_t done, uint32_t total);
Octets NodesPayload(std::span<const GatewayNode> nodes, bool with_vendor);

}  // namespace obrinda::peers::v3::wire
