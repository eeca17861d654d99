// The message ids of the last broadcasts, by which one that comes round again is known.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace obrinda::router {

class RecentBroadcasts {
 public:
  bool Holds(uint16_t id, uint32_t now_ms) const {
    return std::ranges::any_of(entries_, [=](const Entry& entry) {
      return entry.used && entry.id == id && now_ms - entry.time_ms <= kLifeMs;
    });
  }

  // False for a repeat. A new id takes the place of the oldest.
  bool Add(uint16_t id, uint32_t now_ms) {
    if (Holds(id, now_ms)) return false;
    entries_[oldest_] = {true, id, now_ms};
    oldest_ = (oldest_ + 1) % entries_.size();
    return true;
  }

 private:
  static constexpr uint32_t kLifeMs = 10000;

  struct Entry {
    bool used = false;
    uint16_t id = 0;
    uint32_t time_ms = 0;
  };

  std::array<Entry, 20> entries_;
  size_t oldest_ = 0;
};

}  // namespace obrinda::router
