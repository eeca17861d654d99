// The name service's requests and replies, as they travel.
#pragma once

#include <optional>

#include "components/cmpnameserviceclient/cmpnameserviceclient.h"
#include "support/byte_writer.h"

namespace obrinda::nameservice {

struct NSResolveRequest {
  uint32_t request_id = 0;
  std::optional<std::u16string_view> name;  // Without one it asks whoever gets it.
};

void EncodeRequest(const NSResolveRequest& request, ByteWriter& out);

// A reply that has been checked, and may be read with DescribeNode.
struct NSResolveReply {
  const NSNodeInfo* info() const;

  uint16_t version = 0;
  uint32_t request_id = 0;
  std::array<char16_t, 270> copy{};  // Of 16-bit units, so that the names can be handed out.
};

// `sender` is the replying node as this one sees it; the parent's address is brought into that
// view. Empty for a reply that is malformed or does not fit the copy.
std::optional<NSResolveReply> DecodeReply(ByteView payload, const NodeAddress& sender);

}  // namespace obrinda::nameservice
