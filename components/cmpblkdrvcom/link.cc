/*
 * Keeps one end's side of the talk over a serial line, with room for one outgoing frame. Received
 * frames and passing time change the state and may fill that place; the caller fetches the frame
 * with Due and reports with Written that it is out. In half-duplex mode one end sends kNegotiate,
 * the other kAnswer, then kPropose and kConfirm follow. From there a token goes back and forth:
 * its holder sends one packet or a bare token message, and either passes it on.
 */
#include "components/cmpblkdrvcom/link.h"

#include <algorithm>
#include <utility>

#include "components/systime/systime.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::serial {

enum class Link::Message : uint8_t {
  kNegotiate = 1,
  kPropose = 2,
  kStartersToken = 3,
  kAnswer = 0x81,
  kConfirm = 0x82,
  kAnswerersToken = 0x83,
};

namespace {

constexpr uint32_t kAnnounceIntervalMs = 5000;
constexpr uint32_t kPauseAfterClashMs = 2000;

constexpr uint8_t kMessageVersion = 1;
constexpr size_t kMessageHeaderSize = 2;
constexpr size_t kShortestMessage = kMessageHeaderSize + sizeof(uint16_t) + kCrcSize;
constexpr size_t kIdentityBlanks = 20;
constexpr size_t kIdentityMomentSize = 8;
constexpr uint16_t kIdentityEnd = 0xFFFF;
constexpr uint32_t kNegotiationMs = 500;
// Spreads the token ids over about a second, so that the ends don't keep speaking at once.
constexpr uint32_t kTokenIdsPerMs = 65;
constexpr uint32_t kTurnaroundMs = 3;
constexpr uint32_t kIdleTokenMs = 50;
constexpr uint32_t kStarterPatienceMs = 2000;
constexpr uint32_t kAnswererPatienceMs = 3000;

uint64_t Microseconds() {
  uint64_t now = 0;
  SysTimeGetUs(&now);
  return now;
}

// The milliseconds and the microseconds, which no two ends share.
std::array<uint8_t, 12> Moment() {
  std::array<uint8_t, 12> moment{};
  ByteWriter(moment).U32(SysTimeGetMs()).U64(Microseconds());
  return moment;
}

uint8_t Inverse(uint8_t byte) { return ~byte; }

}  // namespace

Link::Link(LinkMode mode, uint8_t local_address)
    : mode_(mode), local_address_(local_address), since_(SysTimeGetMs()) {}

// Giving up an agreed token clears the waiting frame, so a message for the new state has to be
// queued after this call. The comparison relies on the order of the states in the enum.
void Link::Enter(State state) {
  // A packet may go out only with the token.
  if (state_ >= State::kHoldingToken && state < State::kHoldingToken) outgoing_.Clear();
  state_ = state;
  since_ = SysTimeGetMs();
}

bool Link::HasPassed(uint32_t ms) const { return MsSince(since_) > ms; }

ResultCode Link::Queue(ByteView packet) {
  if (packet.size() > kMaxPacketSize) return ERR_PARAMETER;
  const bool negotiating = mode_ == LinkMode::kHalfDuplex && state_ < State::kHoldingToken;
  if (negotiating || !outgoing_.empty()) return ERR_EXHAUSTED;
  outgoing_.Set(FrameKind::kData, packet);
  return ERR_OK;
}

ByteView Link::Due() const {
  // In plain and addressing mode the state stays kRunning, so a frame is due at once. Negotiation
  // messages don't wait either.
  const bool others_turn = state_ == State::kHoldingToken || state_ == State::kTokenPassed;
  return others_turn ? ByteView() : outgoing_.bytes();
}

void Link::Written() {
  outgoing_.Clear();
  // Whatever frame went out in kMaySend carried the token with it.
  if (state_ != State::kMaySend) return;
  Enter(State::kTokenPassed);
  // Stands until a packet comes back and sets it to 0. While both ends are idle, the starter thus
  // keeps the token for 50 ms before it passes it on.
  pause_ms_ = kIdleTokenMs;
}

Link::Received Link::Receive(const Frame& frame) {
  const ByteView content = frame.content;
  switch (frame.kind) {
    case FrameKind::kData:
      if (content.size() <= kCrcSize) break;
      if (!frame.HasGoodCrc()) return Received::kBadCrc;
      // A packet passes the token too.
      if (state_ == State::kTokenPassed) {
        Enter(State::kHoldingToken);
        pause_ms_ = 0;
      }
      return Received::kPacket;
    case FrameKind::kAddress:
      if (mode_ == LinkMode::kAutoAddressing) ReceiveAddresses(content);
      break;
    case FrameKind::kToken:
      if (mode_ != LinkMode::kHalfDuplex || content.size() < kShortestMessage) break;
      // Checked before the CRC, so a frame of another version is not reported as a CRC error.
      if (content[0] != kMessageVersion) break;
      if (!frame.HasGoodCrc()) return Received::kBadCrc;
      ReceiveMessage(Message{content[1]}, frame.WithoutCrc().subspan(kMessageHeaderSize));
      break;
  }
  return Received::kNothing;
}

void Link::Advance() {
  if (mode_ == LinkMode::kAutoAddressing) AdvanceAddressing();
  if (mode_ == LinkMode::kHalfDuplex) AdvanceHalfDuplex();
}

void Link::AdvanceAddressing() {
  if (!outgoing_.empty()) return;
  if (const auto theirs = std::exchange(address_for_peer_, std::nullopt)) {
    // Giving the peer address 5 while ours is 7 sends 05 07 FA F8; the peer takes the first byte
    // as its own address.
    const uint8_t answer[] = {*theirs, local_address_, Inverse(*theirs), Inverse(local_address_)};
    outgoing_.Set(FrameKind::kAddress, answer);
  } else if (!std::exchange(announced_, true) || HasPassed(pause_ms_ + kAnnounceIntervalMs)) {
    // The first one goes out without a wait, later ones after more than 5000 ms, or 7000 ms when a
    // clash came in between.
    const uint8_t announcement[] = {local_address_, Inverse(local_address_)};
    outgoing_.Set(FrameKind::kAddress, announcement);
    since_ = SysTimeGetMs();
    pause_ms_ = 0;
  }
}

void Link::ReceiveAddresses(ByteView content) {
  if (content.size() != 2 && content.size() != 4) return;
  const size_t half = content.size() / 2;
  if (!std::ranges::equal(content.first(half), content.last(half), {}, Inverse)) return;

  uint8_t address = content[0];
  if (content.size() == 4) {
    local_address_ = address;
    return;
  }
  if (address == local_address_) {
    address = static_cast<uint8_t>(SysTimeGetMs() + Microseconds());
    // The clock may give the very address that clashed; adding one makes it differ, with 255 going
    // to 0.
    if (address == local_address_) ++address;
    pause_ms_ = kPauseAfterClashMs;
  }
  address_for_peer_ = address;
}

void Link::AdvanceHalfDuplex() {
  const bool starter = role_ == Role::kStarter;
  switch (state_) {
    case State::kRunning:
      token_id_ = CrcOf(Moment());
      token_repeated_ = false;
      Enter(State::kNegotiating);
      break;
    case State::kNegotiating:
      // The wait is 500 ms plus 0 to 1008 ms, as 65535 / 65 is 1008. Negotiate makes a new id each
      // time, and with it a new wait.
      if (HasPassed(token_id_ / kTokenIdsPerMs + kNegotiationMs)) Negotiate();
      break;
    case State::kAnswered:
    case State::kProposed:
      if (HasPassed(kNegotiationMs)) Enter(State::kRunning);
      break;
    case State::kHoldingToken:
      // The starter's pause counts from when the token came.
      if (HasPassed(kTurnaroundMs)) state_ = State::kMaySend;
      break;
    case State::kMaySend:
      if (outgoing_.empty() && (!starter || HasPassed(pause_ms_))) {
        QueueMessage(starter ? Message::kStartersToken : Message::kAnswerersToken);
      }
      break;
    case State::kTokenPassed:
      if (!HasPassed(starter ? kStarterPatienceMs : kAnswererPatienceMs)) break;
      // The starter speaks up once more after 2000 ms of silence; its next silence, or 3000 ms for
      // the answerer, leads to a new negotiation. The flag is cleared only in kRunning.
      Enter(starter && !std::exchange(token_repeated_, true) ? State::kMaySend : State::kRunning);
      break;
  }
}

void Link::Negotiate() {
  const auto moment = Moment();
  ByteWriter out(identity_);
  out.Zeros(kIdentityBlanks).Bytes(ByteView(moment).first(kIdentityMomentSize)).U16(kIdentityEnd);
  token_id_ = CrcOf(moment);
  role_ = Role::kNone;
  Enter(State::kNegotiating);
  QueueMessage(Message::kNegotiate);
}

bool Link::CarriesAddress(Message message) {
  return message == Message::kPropose || message == Message::kConfirm;
}

void Link::ReceiveMessage(Message message, ByteView payload) {
  ByteReader in(payload);
  switch (message) {
    case Message::kNegotiate:
    case Message::kAnswer:
      if (payload.size() == identity_.size()) ReceiveIdentity(message, payload);
      break;
    case Message::kPropose:
    case Message::kConfirm:
    case Message::kStartersToken:
    case Message::kAnswerersToken: {
      const uint16_t token_id = in.U16();
      const uint8_t peer_address = CarriesAddress(message) ? in.U8() : 0;
      // Left-over bytes void the message just as missing ones do.
      if (in.ok() && in.empty()) ReceiveToken(message, token_id, peer_address);
      break;
    }
  }
}

void Link::ReceiveIdentity(Message message, ByteView identity) {
  const bool echo = std::ranges::equal(identity, identity_);
  if (message == Message::kNegotiate) {
    // Our own frame came back, which says nothing about the other end.
    if (echo) return;
    role_ = Role::kNone;
    Enter(State::kAnswered);
    QueueMessage(Message::kAnswer);
  } else if (state_ == State::kNegotiating && !echo) {
    token_id_ = CrcOf(Moment());
    Enter(State::kProposed);
    QueueMessage(Message::kPropose);
  } else {
    // An answer that comes in another state, or is our own, starts the wait in kNegotiating over.
    Enter(State::kNegotiating);
  }
}

void Link::ReceiveToken(Message message, uint16_t token_id, uint8_t peer_address) {
  bool expected = false;
  if (message == Message::kPropose) {
    expected = state_ == State::kAnswered;
    if (expected) {
      token_id_ = token_id;
      role_ = Role::kAnswerer;
      // The proposing end keeps its address; ours moves on before kConfirm reports it.
      if (peer_address == local_address_) ++local_address_;
      // Due holds this back during kHoldingToken. It goes out in kMaySend, after more than 3 ms,
      // and so hands the other end the token for the first time.
      QueueMessage(Message::kConfirm);
    }
  } else if (message == Message::kConfirm) {
    expected = state_ == State::kProposed && token_id == token_id_;
    if (expected) role_ = Role::kStarter;
  } else {
    const Role receiver = message == Message::kStartersToken ? Role::kAnswerer : Role::kStarter;
    // An echo of our own token fails on the role, a token with another id on the comparison.
    expected = state_ == State::kTokenPassed && role_ == receiver && token_id == token_id_;
  }
  Enter(expected ? State::kHoldingToken : State::kNegotiating);
}

void Link::QueueMessage(Message message) {
  std::array<uint8_t, kMessageHeaderSize + sizeof identity_> content{};
  ByteWriter out(content);
  out.U8(kMessageVersion).U8(static_cast<uint8_t>(message));
  if (message == Message::kNegotiate || message == Message::kAnswer) {
    out.Bytes(identity_);
  } else {
    out.U16(token_id_);
    if (CarriesAddress(message)) out.U8(local_address_);
  }
  outgoing_.Set(FrameKind::kToken, out.written());
}

}  // namespace obrinda::serial
