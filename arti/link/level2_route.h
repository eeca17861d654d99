// "Level 2 Route": blocks without a checksum, each addressed to a controller behind the peer.
#pragma once

#include "arti/link/block_driver.h"

namespace obrinda::arti {

class ARTIDriverL2Route : public BlockDriver {
 public:
  bool Exchange(const ARTIRequest& request, ByteVector* reply) final;

 protected:
  explicit ARTIDriverL2Route(const Target& target);

 private:
  void EncodeBlock(const Block& block, const ARTIRequest& request, ByteVector* frame) final;
  void EncodeAck(Ack ack, ByteOrder order, ByteVector* frame) final;
  bool SendBlock(const Block& block, ByteOrder order) final;
  Arrival ReceiveBlock(uint16_t number, ByteOrder order, ByteVector* reply) final;
  bool WaitAck(uint16_t number, ByteOrder order) final;

  bool in_step_ = true;
};

}  // namespace obrinda::arti
