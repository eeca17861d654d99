// "Level 2": blocks with a checksum, whose size settles on what gets through the line.
#pragma once

#include "arti/link/block_driver.h"

namespace obrinda::arti {

class ARTIDriverL2 : public BlockDriver {
 public:
  static constexpr int32_t kDefaultBlockSize = 128;

  bool Exchange(const ARTIRequest& request, ByteVector* reply) final;

 protected:
  // The block size grows by the step and never shrinks below it; 0 gives the finest one.
  ARTIDriverL2(const Target& target, int32_t step);

 private:
  void EncodeBlock(const Block& block, const ARTIRequest& request, ByteVector* frame) final;
  void EncodeAck(Ack ack, ByteOrder order, ByteVector* frame) final;
  bool SendBlock(const Block& block, ByteOrder order) final;
  Arrival ReceiveBlock(uint16_t number, ByteOrder order, ByteVector* reply) final;
  bool WaitAck(uint16_t number, ByteOrder order) final;

  void FitLimitsToBlockSize();
  void CountGoodBlock();
  void CountBadBlock();

  int32_t step_;
  int32_t maximum_;
  int error_score_ = 0;
  int good_blocks_ = 0;
};

}  // namespace obrinda::arti
