// A bad network: it drops, duplicates, reorders and delays packets, as a seed decides.
#pragma once

#include <chrono>
#include <list>
#include <optional>
#include <random>

#include "tests/peers/common/packing.h"

namespace obrinda::peers::v3 {

using NodeClock = std::chrono::steady_clock;

// Percentages of the packets in each direction.
struct Impairment {
  uint32_t seed = 1;
  uint32_t dropped = 0;
  uint32_t duplicated = 0;
  // Held back until the next one has passed, or else for the delay.
  uint32_t reordered = 0;
  uint32_t delayed = 0;
  std::chrono::milliseconds delay{10};
  // Otherwise only the packets of open channels suffer. A client takes seconds to repeat an open
  // request, never repeats a question for a name, and takes two answers for two nodes.
  bool everything = false;
};

// How many packets have suffered.
struct Impaired {
  int dropped = 0;
  int duplicated = 0;
  int reordered = 0;
  int delayed = 0;
};

// One direction.
class Impairer {
 public:
  struct Held {
    Octets neighbour;
    Octets packet;
    NodeClock::time_point due;
    bool awaits_next = false;
  };

  explicit Impairer(Impaired& counts) : counts_(counts) {}

  // What is held back stays so.
  void Set(const Impairment& impairment);

  // Whether the packet goes on now. It, or a copy, may be held back.
  bool Admit(OctetView neighbour, OctetView packet, bool of_channel, NodeClock::time_point now);
  std::optional<Held> TakeDue(NodeClock::time_point now);
  NodeClock::time_point next_due() const;

 private:
  bool Hits(uint32_t percent) { return percent != 0 && random_() % 100 < percent; }

  Impaired& counts_;
  Impairment impairment_;
  std::minstd_rand random_;
  std::list<Held> held_;
};

}  // namespace obrinda::peers::v3
