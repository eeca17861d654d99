// The meta packages with which a client opens and closes channels.
#pragma once

#include <array>
#include <optional>

#include "support/bytes.h"

namespace obrinda::channel {

enum class OpenResult : uint16_t { kOpen = 0, kRefused = 1, kNoResources = 2 };

struct OpenRequest {
  uint32_t request_id = 0;
  uint32_t buffer_size = 0;
  uint32_t max_address_size = 0;  // In words.
};

struct OpenResponse {
  uint32_t request_id = 0;
  OpenResult result{};
  uint16_t channel_id = 0;
  uint32_t buffer_size = 0;
  bool big_endian = false;
  uint8_t max_address_size = 0;
};

// The same in both directions.
struct CloseNotice {
  uint16_t channel_id = 0;
  uint16_t reason = 0;
};

// The checksum is left blank; it is filled in when the package is sent.
std::array<uint8_t, 20> EncodeOpenRequest(const OpenRequest& request);
std::array<uint8_t, 12> EncodeClose(const CloseNotice& notice);

// Empty for a package of another type, or one that is too short.
std::optional<OpenResponse> DecodeOpenResponse(ByteView package);
std::optional<CloseNotice> DecodeServerClose(ByteView package);

}  // namespace obrinda::channel
