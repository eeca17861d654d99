#include "tests/peers/node/serial_link.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint8_t kMark = '#';
// Each byte of the first travels as the mark and the character below it.
constexpr std::string_view kEscaped = "\x11\x13#";
constexpr std::string_view kEscapes = "12_";
// In the order of FrameKind.
constexpr std::string_view kOpenings = "<HT";
constexpr std::string_view kEndings = ">ht";
enum FrameKind : size_t { kDataFrame, kAddressFrame, kTokenFrame };

constexpr size_t kLongestContent = 514;
constexpr size_t kMostWaiting = 32;
constexpr std::string_view kStrayBytes = "\xFF#?#>##T\x01#t#H#h#<#>#<noise";

constexpr uint8_t kTokenVersion = 1;
constexpr size_t kIdentitySize = 30;
enum : uint8_t { kNegotiate = 1, kAgree = 2, kPass = 3, kAnswer = 0x80 };

// CRC-16/AUG-CCITT, which is 0 over a content and its own check value.
uint16_t Crc16(OctetView octets) {
  uint16_t crc = 0x1D0F;
  for (const uint8_t octet : octets) {
    crc ^= octet << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1;
  }
  return crc;
}

Octets WithCrc(OctetView octets) {
  Octets content;
  Packer(content, std::endian::big).Raw(octets).U16(Crc16(octets));
  return content;
}

OctetView WithoutCrc(OctetView content) {
  Require(content.size() > 2 && Crc16(content) == 0, "wrong CRC");
  return content.first(content.size() - 2);
}

Octets Frame(FrameKind kind, OctetView content) {
  Octets frame;
  Packer out(frame);
  out.U8(kMark).U8(kOpenings[kind]);
  for (const uint8_t octet : content) {
    const size_t escape = kEscaped.find(static_cast<char>(octet));
    escape == std::string_view::npos ? out.U8(octet) : out.U8(kMark).U8(kEscapes[escape]);
  }
  out.U8(kMark).U8(kEndings[kind]);
  return frame;
}

Octets TokenAnswer(uint8_t kind, OctetView payload) {
  Octets content;
  Packer(content).U8(kTokenVersion).U8(kind | kAnswer).Raw(payload);
  return Frame(kTokenFrame, WithCrc(content));
}

// None at the end of the stream. What comes before an opening is skipped, since the line may have
// been in use before.
std::optional<FrameKind> ReadFrame(Stream& stream, Octets& content) {
  std::optional<FrameKind> open;
  for (uint8_t octet = 0; stream.Read({&octet, 1});) {
    const bool marked = octet == kMark;
    if (marked && !stream.Read({&octet, 1})) break;
    const auto character = static_cast<char>(octet);
    if (marked && kOpenings.find(character) != std::string_view::npos) {
      open = static_cast<FrameKind>(kOpenings.find(character));
      content.clear();
    } else if (open && marked && character == kEndings[*open]) {
      return open;
    } else if (open) {
      const size_t escape = (marked ? kEscapes : kEscaped).find(character);
      Require(marked == (escape != std::string_view::npos), "wrong escaping");
      Require(content.size() < kLongestContent, "a frame is too long");
      content.push_back(marked ? kEscaped[escape] : octet);
    }
  }
  return std::nullopt;
}

}  // namespace

SerialLink::SerialLink(const SerialOptions& options)
    : options_(options), line_([this](Stream& stream) { Serve(stream); }) {
  line_.Stop();
}

void SerialLink::Start(Receiver receiver) {
  receiver_ = std::move(receiver);
  line_.Start();
}

void SerialLink::Send(OctetView, OctetView packet) {
  Octets content = WithCrc(packet);
  Octets frame;
  std::unique_lock lock(mutex_);
  if (frames_to_spoil_ > 0) {
    --frames_to_spoil_;
    content[content.size() / 2] ^= 0x10;
    Packer(frame).Raw(AsOctets(kStrayBytes));
  }
  Packer(frame).Raw(Frame(kDataFrame, content));
  if (options_.mode != LineMode::kHalfDuplex) {
    lock.unlock();
    Post(std::move(frame));
  } else if (awaiting_turn_.size() < kMostWaiting) {
    awaiting_turn_.push_back(std::move(frame));
  }
}

void SerialLink::SpoilFrames(int count) {
  const std::lock_guard guard(mutex_);
  frames_to_spoil_ = count;
}

int SerialLink::frames_to_spoil() const {
  const std::lock_guard guard(mutex_);
  return frames_to_spoil_;
}

void SerialLink::Serve(Stream& stream) {
  // A line that nobody reads must not hold up the node.
  const std::jthread writer([&](const std::stop_token& stop) { WriteFrames(stream, stop); });
  for (Octets content;;) {
    try {
      const std::optional<FrameKind> kind = ReadFrame(stream, content);
      if (!kind) return;
      if (kind == kDataFrame) OnData(content);
      if (kind == kAddressFrame) OnAddresses(content);
      if (kind == kTokenFrame) OnToken(content);
    } catch (const Malformed& malformed) {
      complaints_.Add(std::string("serial line: ") + malformed.what());
    }
  }
}

void SerialLink::WriteFrames(Stream& stream, const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (posted_.wait(lock, stop, [this] { return !outbox_.empty(); })) {
    const Octets frame = std::move(outbox_.front());
    outbox_.pop_front();
    lock.unlock();
    if (!stream.Write(frame)) return;
    lock.lock();
  }
}

void SerialLink::OnData(OctetView content) {
  constexpr std::array<uint8_t, 1> kOtherEnd{1};
  receiver_(kOtherEnd, WithoutCrc(content));
  TakeTurn();
}

void SerialLink::OnAddresses(OctetView content) {
  Require(options_.mode == LineMode::kAutoAddressing, "addresses are not settled on this line");
  Unpacker in(content);
  const uint8_t theirs = in.U8();
  Require((in.U8() ^ theirs) == 0xFF, "an address comes without its inverse");
  in.End();
  const uint8_t own = options_.address;
  const uint8_t assigned = theirs == own ? own + 1 : theirs;
  Octets answer;
  Packer(answer).U8(assigned).U8(own).U8(~assigned).U8(~own);
  Post(Frame(kAddressFrame, answer));
}

void SerialLink::OnToken(OctetView content) {
  Require(options_.mode == LineMode::kHalfDuplex, "this line has no token");
  Unpacker in(WithoutCrc(content));
  Require(in.U8() == kTokenVersion, "unknown version of a token frame");
  const uint8_t kind = in.U8();
  if (kind == kNegotiate) {
    in.Zeros(20);
    in.Raw(8);
    Require(in.U16() == 0xFFFF, "an identity has the wrong end");
    token_id_.reset();
    Post(TokenAnswer(kind, Octets(kIdentitySize, 0xA5)));
  } else if (kind == kAgree) {
    token_id_ = in.U16();
    Require(in.U8() != options_.address, "both ends have one address, and a node can't move");
    Octets payload;
    Packer(payload).U16(*token_id_).U8(options_.address);
    Post(TokenAnswer(kind, payload));
  } else {
    Require(kind == kPass, "a token frame of a kind that only this end sends");
    const uint16_t id = in.U16();
    Require(id == token_id_.value_or(id), "wrong token id");
    TakeTurn();
  }
  in.End();
}

// In half duplex each frame that comes hands over the line, for one frame.
void SerialLink::TakeTurn() {
  if (!token_id_) return;
  Octets frame = TokenAnswer(kPass, Pack(*token_id_, std::endian::little));
  if (const std::lock_guard guard(mutex_); !awaiting_turn_.empty()) {
    frame = std::move(awaiting_turn_.front());
    awaiting_turn_.pop_front();
  }
  Post(std::move(frame));
}

void SerialLink::Post(Octets frame) {
  const std::lock_guard guard(mutex_);
  if (outbox_.size() < kMostWaiting) outbox_.push_back(std::move(frame));
  posted_.notify_one();
}

}  // namespace obrinda::peers::v3
