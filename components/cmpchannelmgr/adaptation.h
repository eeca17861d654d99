// How a channel suits its window and its retransmission time-out to the way to its peer.
#pragma once

#include <cstdint>

namespace obrinda::channel {

// The number of blocks that may await their acknowledge. It grows while blocks get through and is
// halved at a loss; where the losses keep coming at one size, it rests below that for a minute.
class Window {
 public:
  explicit Window(uint16_t size) : size_(size) {}

  uint16_t size() const { return size_; }
  // After each block that is sent.
  void Adapt(bool retransmission, uint32_t now);

 private:
  void Shrink(uint32_t now);

  uint32_t lock_time_ = 0;
  uint16_t size_;
  uint16_t count_ = 0;     // Blocks since the last change.
  uint16_t previous_ = 0;  // The size before that change.
  uint16_t mark_ = 0;      // The last size that held before a loss.
  uint16_t state_ = 0;     // How often in a row that was the same size, or kLocked.
};

// Three times the smoothed round trip, within bounds.
uint32_t AdaptTimeout(uint32_t timeout_ms, uint32_t round_trip_ms);

}  // namespace obrinda::channel
