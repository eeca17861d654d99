// The newest entries of a logger. Entries are numbered on and on, so that a reader's position tells
// a full ring from an empty one, and stays good when the ring overruns it or changes its size.
#pragma once

#include <utility>
#include <vector>

#include "components/cmplog/log_types.h"

namespace obrinda::logging {

class Ring {
 public:
  // A capacity is never 0.
  explicit Ring(int32_t capacity) : slots_(capacity) {}

  int32_t capacity() const { return static_cast<int32_t>(slots_.size()); }
  bool empty() const { return first_ == end_; }

  // The number of the oldest entry, and the number that the next one will get.
  uint64_t first() const { return first_; }
  uint64_t end() const { return end_; }

  int32_t SlotOf(uint64_t number) const { return static_cast<int32_t>(number % slots_.size()); }
  int32_t newest_slot() const { return SlotOf(end_ + slots_.size() - 1); }
  // All zero while unused.
  const LogEntry& slot(int32_t index) const { return slots_[index]; }
  const LogEntry& entry(uint64_t number) const { return slot(SlotOf(number)); }

  void Add(const LogEntry& added) {
    slots_[SlotOf(end_++)] = added;
    if (end_ - first_ > slots_.size()) ++first_;
  }

  // Keeps the newest entries that fit. Changes nothing when it throws for lack of memory.
  void Resize(int32_t capacity) {
    Ring resized(capacity);
    resized.first_ = resized.end_ = first_;
    for (uint64_t number = first_; number != end_; ++number) resized.Add(entry(number));
    *this = std::move(resized);
  }

 private:
  std::vector<LogEntry> slots_;
  uint64_t first_ = 0;
  uint64_t end_ = 0;
};

}  // namespace obrinda::logging
