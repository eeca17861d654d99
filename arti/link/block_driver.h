// What the two Level 2 protocols share: a message travels in numbered blocks, each of which is
// acknowledged or else sent again.
#pragma once

#include "arti/driver/driver.h"

namespace obrinda::arti {

class BlockDriver : public ARTIDriver {
 protected:
  // Ends a message; no block has this number.
  static constexpr Ack kFinalAck{.number = 0, .accepted = true};

  enum class Arrival : uint8_t {
    kBlock,
    kLastBlock,
    kBadBlock,
    kRefusal,  // Of our last acknowledgement.
  };

  using ARTIDriver::ARTIDriver;

  bool SendRequest(const ARTIRequest& request);
  // Up to and with the controller's final acknowledgement.
  bool ReceiveReply(ByteOrder order, ByteVector* reply);
  bool SendAck(Ack ack, ByteOrder order);

  virtual void EncodeBlock(const Block& block, const ARTIRequest& request, ByteVector* frame) = 0;
  virtual void EncodeAck(Ack ack, ByteOrder order, ByteVector* frame) = 0;
  // One attempt with the block that is in the work buffer.
  virtual bool SendBlock(const Block& block, ByteOrder order) = 0;
  // Appends the data, of a bad block too.
  virtual Arrival ReceiveBlock(uint16_t number, ByteOrder order, ByteVector* reply) = 0;
  virtual bool WaitAck(uint16_t number, ByteOrder order) = 0;

 private:
  Arrival ReceiveGoodBlock(uint16_t number, ByteOrder order, ByteVector* reply);
};

}  // namespace obrinda::arti
