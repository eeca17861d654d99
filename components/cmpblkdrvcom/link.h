// What the two ends of an open line say to each other: packets, and on request the agreement on
// their addresses or the token of half-duplex operation. Touches neither the port nor the router.
#pragma once

#include "components/cm/types.h"
#include "components/cmpblkdrvcom/frames.h"

namespace obrinda::serial {

enum class LinkMode : uint8_t { kPlain, kAutoAddressing, kHalfDuplex };

class Link {
 public:
  enum class Received : uint8_t { kNothing, kPacket, kBadCrc };

  Link(LinkMode mode, uint8_t local_address);

  // Changes when the two ends find that they have the same.
  uint8_t local_address() const { return local_address_; }

  // ERR_EXHAUSTED while another frame waits, or the token has not been agreed on.
  ResultCode Queue(ByteView packet);
  Received Receive(const Frame& frame);
  // Acts on the time that has passed.
  void Advance();

  // What is to be written now, if anything. Queue leaves it alone until Written is called.
  ByteView Due() const;
  void Written();

 private:
  enum class State : uint8_t {
    kRunning,
    kNegotiating,
    kAnswered,  // Waits for the other end's token id.
    kProposed,  // Waits for it to be confirmed.
    kHoldingToken,
    kMaySend,
    kTokenPassed,
  };
  enum class Role : uint8_t { kNone, kStarter, kAnswerer };
  enum class Message : uint8_t;
  using Identity = std::array<uint8_t, 30>;

  void Enter(State state);
  bool HasPassed(uint32_t ms) const;

  void AdvanceAddressing();
  void ReceiveAddresses(ByteView content);

  void AdvanceHalfDuplex();
  void Negotiate();
  static bool CarriesAddress(Message message);
  void ReceiveMessage(Message message, ByteView payload);
  void ReceiveIdentity(Message message, ByteView identity);
  void ReceiveToken(Message message, uint16_t token_id, uint8_t peer_address);
  void QueueMessage(Message message);

  const LinkMode mode_;
  uint8_t local_address_;
  OutgoingFrame outgoing_;
  State state_ = State::kRunning;
  uint32_t since_;  // The last change of state, or the last announcement.
  uint32_t pause_ms_ = 0;

  bool announced_ = false;
  std::optional<uint8_t> address_for_peer_;  // Until it has been told.

  Role role_ = Role::kNone;
  uint16_t token_id_ = 0;
  bool token_repeated_ = false;
  Identity identity_{};  // Tells an echo of our own frames from the other end's.
};

}  // namespace obrinda::serial
