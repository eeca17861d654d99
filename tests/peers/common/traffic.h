// How many requests of each kind a peer got, and the last of each.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "tests/peers/common/packing.h"

namespace obrinda::peers {

// For any thread.
class Traffic {
 public:
  void Note(uint32_t kind, OctetView request) {
    const std::lock_guard guard(mutex_);
    // A kind not met before starts at 0 here; the const readers ask contains first, and add no
    // entry.
    Tally& tally = tallies_[kind];
    ++tally.count;
    tally.last.assign(request.begin(), request.end());
  }

  int Count(uint32_t kind) const {
    const std::lock_guard guard(mutex_);
    return tallies_.contains(kind) ? tallies_.at(kind).count : 0;
  }

  int Total(std::optional<uint32_t> except = std::nullopt) const {
    const std::lock_guard guard(mutex_);
    int total = 0;
    // An empty except equals no kind. With 3 requests of kind 1 and 5 of kind 2, Total() is 8 and
    // Total(1) is 5.
    for (const auto& [kind, tally] : tallies_) total += kind == except ? 0 : tally.count;
    return total;
  }

  Octets Last(uint32_t kind) const {
    const std::lock_guard guard(mutex_);
    // An empty result means either no request or an empty one; Count tells them apart.
    return tallies_.contains(kind) ? tallies_.at(kind).last : Octets();
  }

 private:
  struct Tally {
    int count = 0;
    Octets last;
  };

  mutable std::mutex mutex_;
  std::map<uint32_t, Tally> tallies_;
};

}  // namespace obrinda::peers
