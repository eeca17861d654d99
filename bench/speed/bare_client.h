// The baseline of a read: one thread and one blocking socket, which send the library's last read
// request to the same stand-in again, and take in the reply without looking at its values.
#pragma once

#include "bench/station.h"

namespace obrinda::bench {

class BareClient {
 public:
  // The library has read a list that fits one message, and keeps it. All throw when they fail.
  static std::unique_ptr<BareClient> Mimic(GatewayStation& station);
  static std::unique_ptr<BareClient> Mimic(V2Station& station);
  static std::unique_ptr<BareClient> Mimic(UdpStation& station);
  virtual ~BareClient() = default;

  // Answers the size of the controller's reply.
  virtual size_t Read() = 0;
};

}  // namespace obrinda::bench
