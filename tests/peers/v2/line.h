// The line beneath the two block protocols: it damages blocks on request, and notes their sizes.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace obrinda::peers::v2 {

// Each pattern has a character for every block from now on, repeated ones included: 'x' damages it,
// any other lets it pass. A client gives up on a block at the third failure.
struct Damage {
  // Refused, whatever their checksum. Level 2 Route can't refuse the last block of a request.
  std::string requests;
  // Sent with a wrong checksum. Level 2 alone.
  std::string replies;
  // Those of the client that a reply block would follow are refused. Level 2 alone.
  std::string acknowledgements;
  // Otherwise the line is clean once a pattern has run out.
  bool repeats = false;
};

// For any thread.
class Line {
 public:
  void SetDamage(Damage damage) {
    const std::lock_guard guard(mutex_);
    damage_ = std::move(damage);
  }

  int damaged() const {
    const std::lock_guard guard(mutex_);
    return damaged_;
  }

  // The data lengths of the request blocks since the last call, damaged ones included.
  std::vector<size_t> TakeBlockSizes() {
    const std::lock_guard guard(mutex_);
    return std::exchange(block_sizes_, {});
  }

  // The links call these two.
  bool Damages(std::string Damage::*kind) {
    const std::lock_guard guard(mutex_);
    std::string& pattern = damage_.*kind;
    if (pattern.empty()) return false;
    const char next = pattern.front();
    pattern.erase(0, 1);
    if (damage_.repeats) pattern += next;
    if (next == 'x') ++damaged_;
    return next == 'x';
  }

  void NoteBlock(size_t size) {
    const std::lock_guard guard(mutex_);
    if (block_sizes_.size() < kMostNoted) block_sizes_.push_back(size);
  }

 private:
  static constexpr size_t kMostNoted = 10000;

  mutable std::mutex mutex_;
  Damage damage_;
  int damaged_ = 0;
  std::vector<size_t> block_sizes_;
};

}  // namespace obrinda::peers::v2
