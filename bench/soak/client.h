// One connection that reads and writes without end, and checks all that it is told against the
// controller itself.
#pragma once

#include <atomic>
#include <span>

#include "bench/station.h"

namespace obrinda::bench {

// Of all the connections to one station. For any thread.
struct Tally {
  // Printed at once, with the link's name.
  void Finding(const Station& station, const std::string& text);

  std::atomic<int64_t> values = 0;
  std::atomic<int64_t> writes = 0;
  std::atomic<int> findings = 0;
};

// What a connection keeps from one start to the next.
struct Seat {
  // Its own share of the project: one variable that it writes, and those that it reads.
  static constexpr size_t kVariables = 40;

  Seat(Station& station, Tally& tally, bool through_driver, std::span<const std::string> share)
      : station(station),
        tally(tally),
        through_driver(through_driver),
        target(share.front()),
        inputs(share.begin() + 1, share.end()) {}

  Station& station;
  Tally& tally;
  const bool through_driver;
  const std::string target;
  const Names inputs;
  std::atomic<int32_t> serial = 0;
  // Counts each time that all inputs were read and the target was written.
  std::atomic<int> rounds = 0;
};

// Runs from its making until it is destroyed.
class Client {
 public:
  // Through comdrv_main, or through a CVelmor that reconnects by itself and has a cyclic list too.
  static std::unique_ptr<Client> Start(Seat& seat);
  virtual ~Client() = default;
};

}  // namespace obrinda::bench
