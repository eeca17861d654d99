// The controller's side of the link protocols.
#pragma once

#include "tests/peers/v2/server.h"

namespace obrinda::peers::v2 {

// No honest request comes near it.
inline constexpr size_t kLongestRequest = size_t{16} << 20;

struct Connection {
  Stream& stream;
  std::span<const Target> targets;
  Line& line;
  std::optional<size_t> block_size;
  // A serial line that has been served before may be joined in the middle of an exchange.
  bool resumed = false;
};

// Each serves until the connection ends, and throws Malformed.
void ServeLevel2Route(const Connection& connection);
void ServeLevel2(const Connection& connection);
void ServeLevel4(const Connection& connection);

}  // namespace obrinda::peers::v2
