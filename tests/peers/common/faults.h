// Tells a peer how to misbehave, and at which message.
//
//   peer.faults().Add({.fault = Fault::kHangUp, .at = 3});
//   ...
//   EXPECT_EQ(peer.faults().fired(), 1);
#pragma once

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/peers/common/packing.h"

namespace obrinda::peers {

enum class Fault {
  // The request is not carried out, unless the plan says so.
  kHangUp,       // a peer without a connection stays silent
  kSilence,      // no reply, but the connection stays
  kRefuse,       // a well-formed reply with an error
  kWrongKind,    // a well-formed reply to something else
  kGarbage,      // noise in place of the reply
  kGarbageBody,  // noise behind the reply's header
  // The request is carried out.
  kDelay,
  kSplit,     // the reply trickles in
  kTruncate,  // half of the reply, and a connection is then closed
};

inline constexpr int kAlways = std::numeric_limits<int>::max();

struct PlannedFault {
  Fault fault = Fault::kHangUp;
  // Counts and hits only messages of this kind; each peer has its own list of kinds.
  std::optional<uint32_t> only;
  // The message that is hit first, the next one being 1, and how many are hit from there on.
  int at = 1;
  int times = 1;
  uint16_t result = 1;                  // of kRefuse
  std::chrono::milliseconds delay{50};  // of kDelay
  uint32_t seed = 1;                    // of the noise
  bool carry_out = false;

  bool CarriesOut() const { return carry_out || fault >= Fault::kDelay; }
};

// For any thread.
class FaultPlan {
 public:
  void Add(const PlannedFault& fault);
  // Makes the peer well again. The count of faults that happened stays.
  void Clear();
  int fired() const;

  // Called by the peer for each message. Of several faults that are due, the oldest happens.
  std::optional<PlannedFault> Next(uint32_t kind);

 private:
  mutable std::mutex mutex_;
  std::vector<PlannedFault> planned_;
  int fired_ = 0;
};

// Does to a reply what kGarbage, kGarbageBody and kTruncate say; other faults leave it alone.
void Spoil(const PlannedFault& fault, size_t header_size, Octets& reply);

}  // namespace obrinda::peers
