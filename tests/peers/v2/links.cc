#include "tests/peers/v2/links.h"

#include <map>
#include <numeric>

namespace obrinda::peers::v2 {
namespace {

// Thrown where the connection has ended, or is to end.
struct Ended {};

void Read(Stream& stream, std::span<uint8_t> into) {
  if (!stream.Read(into)) throw Ended{};
}

void ReadData(Stream& stream, size_t size, Octets& data) {
  Require(size < kLongestRequest, "a frame announces an absurd length");
  data.resize(size);
  Read(stream, data);
}

struct Frame {
  enum Kind { kData, kAcknowledgement, kRefusal };

  Kind kind = kData;
  uint16_t number = 0;
  bool last = false;
};

// What Level 2 and Level 2 Route share: numbered blocks, each acknowledged or refused, and an
// acknowledgement of block 0 that ends a reply.
class BlockLink {
 public:
  BlockLink(const Connection& connection, size_t default_block_size)
      : connection_(connection),
        target_(&connection.targets.front()),
        block_size_(connection.block_size.value_or(default_block_size)) {}
  virtual ~BlockLink() = default;

  void Run() {
    try {
      for (;;) {
        const Frame frame = ReadFrame();
        if (frame.kind == Frame::kData) {
          OnBlock(frame);
        } else if (frame.kind == Frame::kAcknowledgement) {
          OnAcknowledgement(frame.number);
        } else {
          OnRefusal();
        }
      }
    } catch (const Ended&) {
      return;
    }
  }

 protected:
  // Leaves a block's data in data_, and its target in target_.
  virtual Frame ReadFrame() = 0;
  virtual void WriteBlock(Packer out, uint16_t number, OctetView data, bool last) = 0;
  virtual void WriteVerdict(Packer out, uint16_t number, bool good) = 0;
  // Level 2 has the last block of a request acknowledged too, and then waits for the client to
  // acknowledge block 0.
  virtual bool ShakesHands() const = 0;

  std::endian order() const { return target_->controller->options().order; }

  const Connection& connection_;
  const Target* target_;
  Octets data_;

 private:
  enum class Phase { kIdle, kReceiving, kReceived, kReplying };

  // A client that has been misled, or has lost its patience, may be anywhere in the protocol.
  void Expect(bool condition, const char* otherwise) const {
    Require(condition || disturbed_, otherwise);
  }

  void OnBlock(const Frame& frame) {
    connection_.line.NoteBlock(data_.size());
    const bool acknowledged = !frame.last || ShakesHands();
    if (acknowledged && connection_.line.Damages(&Damage::requests)) {
      SendVerdict(frame.number, false);
      return;
    }
    const bool under_way = phase_ == Phase::kReceiving || phase_ == Phase::kReceived;
    if (frame.number == 1) {
      // On a serial line this is all that shows of a client that has begun anew.
      Expect(phase_ != Phase::kReplying || ShakesHands(), "a reply was not acknowledged");
      request_.clear();
    } else if (under_way && frame.number == number_) {
      request_.resize(block_start_);
    } else if (phase_ != Phase::kReceiving || frame.number != static_cast<uint16_t>(number_ + 1)) {
      Expect(false, "a block has the wrong number");
      return;
    }
    number_ = frame.number;
    block_start_ = request_.size();
    Packer(request_).Raw(data_);
    phase_ = frame.last ? Phase::kReceived : Phase::kReceiving;
    acknowledged ? SendVerdict(number_, true) : Answer();
  }

  void OnAcknowledgement(uint16_t number) {
    const bool begins = phase_ == Phase::kReceived && number == 0;
    if (!begins && (phase_ != Phase::kReplying || number != number_)) {
      Expect(false, "an acknowledgement of nothing that was sent");
    } else if (!begins && IsLastBlock()) {
      phase_ = Phase::kIdle;
      SendVerdict(0, true);
    } else if (ShakesHands() && connection_.line.Damages(&Damage::acknowledgements)) {
      SendVerdict(number, false);
    } else if (begins) {
      Answer();
    } else {
      ++number_;
      block_start_ += block_size_;
      SendBlock();
    }
  }

  void OnRefusal() {
    disturbed_ = true;
    if (phase_ == Phase::kReplying) SendBlock();
  }

  void Answer() {
    fault_ = target_->controller->Serve(sessions_[target_], request_, reply_);
    disturbed_ = disturbed_ || fault_.has_value();
    phase_ = fault_ && fault_->fault == Fault::kSilence ? Phase::kIdle : Phase::kReplying;
    number_ = 1;
    block_start_ = 0;
    if (phase_ == Phase::kReplying) SendBlock();
  }

  bool IsLastBlock() const { return reply_.size() - block_start_ <= block_size_; }

  void SendBlock() {
    const OctetView rest = OctetView(reply_).subspan(block_start_);
    frame_.clear();
    WriteBlock(Packer(frame_, order()), number_, rest.first(std::min(rest.size(), block_size_)),
               IsLastBlock());
    if (!connection_.stream.Deliver(frame_, fault_, frame_.size())) throw Ended{};
    if (fault_ && fault_->fault == Fault::kDelay) fault_.reset();
  }

  void SendVerdict(uint16_t number, bool good) {
    frame_.clear();
    WriteVerdict(Packer(frame_, order()), number, good);
    if (!connection_.stream.Write(frame_)) throw Ended{};
  }

  const size_t block_size_;
  std::map<const Target*, Session> sessions_;
  Phase phase_ = Phase::kIdle;
  bool disturbed_ = connection_.resumed;
  std::optional<PlannedFault> fault_;
  // Of the latest block, be it of the request or of the reply.
  uint16_t number_ = 0;
  size_t block_start_ = 0;
  Octets request_;
  Octets reply_;
  Octets frame_;
};

class Level2Route : public BlockLink {
 public:
  explicit Level2Route(const Connection& connection) : BlockLink(connection, kBlockSize) {}

 private:
  static constexpr size_t kBlockSize = 0x20000;
  static constexpr size_t kHeaderSize = 24;
  static constexpr uint16_t kDataMagic = 0xCCCC;
  static constexpr uint16_t kVerdictMagic = 0x6666;
  enum Flags : uint32_t { kLast = 1, kCarriesData = 2, kGood = 4, kBad = 8 };

  Frame ReadFrame() override {
    std::array<uint8_t, kHeaderSize> header;
    Read(connection_.stream, header);
    // Targets may differ in their byte order. The flags, which come last, give it away.
    Unpacker in(header, header.back() != 0 ? std::endian::big : std::endian::little);
    const uint16_t magic = in.U16();
    Require(magic == kDataMagic || magic == kVerdictMagic, "wrong magic number");
    const uint16_t number = in.U16();
    const Frame frame = magic == kDataMagic ? ReadBlock(in, number) : ReadVerdict(in, number);
    Require(in.order() == order(), "wrong byte order");
    return frame;
  }

  Frame ReadBlock(Unpacker& in, uint16_t number) {
    const uint32_t size = in.U32();
    in.Zeros(4);
    const uint32_t id = in.U32();
    const uint32_t route = in.U32();
    const uint32_t flags = in.U32();
    Require((flags & ~kLast) == kCarriesData, "wrong flags in a block");
    const auto target = std::ranges::find_if(connection_.targets, [&](const Target& candidate) {
      return candidate.id == id && candidate.route == route;
    });
    Require(target != connection_.targets.end(), "no target has this id and route word");
    Require(number == 1 || &*target == target_, "the target changes within a request");
    target_ = &*target;
    ReadData(connection_.stream, size, data_);
    return {Frame::kData, number, (flags & kLast) != 0};
  }

  static Frame ReadVerdict(Unpacker& in, uint16_t number) {
    in.Zeros(16);
    const uint32_t flags = in.U32();
    Require(flags == kGood || flags == kBad, "wrong flags in an acknowledgement");
    return {flags == kGood ? Frame::kAcknowledgement : Frame::kRefusal, number};
  }

  void WriteBlock(Packer out, uint16_t number, OctetView data, bool last) override {
    out.U16(kDataMagic).U16(number).U32(data.size()).U32(0).U32(target_->id).U32(target_->route);
    out.U32(last ? kCarriesData | kLast : kCarriesData).Raw(data);
  }

  void WriteVerdict(Packer out, uint16_t number, bool good) override {
    out.U16(kVerdictMagic).U16(number).Fill(16).U32(good ? kGood : kBad);
  }

  bool ShakesHands() const override { return false; }
};

class Level2 : public BlockLink {
 public:
  explicit Level2(const Connection& connection) : BlockLink(connection, kBlockSize) {}

 private:
  static constexpr size_t kBlockSize = 128;
  static constexpr size_t kVerdictSize = 6;
  static constexpr size_t kChecksumOffset = 6;
  static constexpr uint16_t kDataMagic = 0xAAAA;
  static constexpr uint16_t kVerdictMagic = 0x5555;
  enum Code : uint16_t { kGood = 10, kBad = 20 };

  static uint8_t Sum(OctetView octets) { return std::accumulate(octets.begin(), octets.end(), 0U); }

  Frame ReadFrame() override {
    std::array<uint8_t, kVerdictSize> header;
    Read(connection_.stream, header);
    Unpacker in(header, order());
    const uint16_t magic = in.U16();
    const uint16_t size_or_code = in.U16();
    const uint16_t number = in.U16();
    if (magic == kVerdictMagic) {
      Require(size_or_code == kGood || size_or_code == kBad, "wrong code in an acknowledgement");
      return {size_or_code == kGood ? Frame::kAcknowledgement : Frame::kRefusal, number};
    }
    Require(magic == kDataMagic, "wrong magic number");
    Require(size_or_code <= kBlockSize, "a block is too long, or in the wrong byte order");
    std::array<uint8_t, 2> rest;
    Read(connection_.stream, rest);
    const auto [checksum, last] = rest;
    Require(last <= 1, "wrong last flag");
    ReadData(connection_.stream, size_or_code, data_);
    Require(checksum == static_cast<uint8_t>(Sum(header) + last + Sum(data_)), "wrong checksum");
    return {Frame::kData, number, last == 1};
  }

  void WriteBlock(Packer out, uint16_t number, OctetView data, bool last) override {
    out.U16(kDataMagic).U16(data.size()).U16(number).U8(0).U8(last).Raw(data);
    out.Patch(kChecksumOffset, Sum(out.message()));
    if (connection_.line.Damages(&Damage::replies)) {
      ++out.message()[data.empty() ? kChecksumOffset : out.size() - 1];
    }
  }

  void WriteVerdict(Packer out, uint16_t number, bool good) override {
    out.U16(kVerdictMagic).U16(good ? kGood : kBad).U16(number);
  }

  bool ShakesHands() const override { return true; }
};

}  // namespace

void ServeLevel2Route(const Connection& connection) { Level2Route(connection).Run(); }

void ServeLevel2(const Connection& connection) { Level2(connection).Run(); }

void ServeLevel4(const Connection& connection) {
  constexpr uint16_t kMagic = 0xBBBB;
  Controller& controller = *connection.targets.front().controller;
  Session session;
  std::array<uint8_t, 6> header;
  Octets request;
  Octets reply;
  Octets frame;
  while (connection.stream.Read(header)) {
    Unpacker in(header, controller.options().order);
    Require(in.U16() == kMagic, "wrong magic number");
    const uint32_t size = in.U32();
    Require(size < kLongestRequest, "an absurd length, or the wrong byte order");
    request.resize(size);
    if (!connection.stream.Read(request)) return;

    const auto fault = controller.Serve(session, request, reply);
    frame.clear();
    Packer(frame, in.order()).U16(kMagic).U32(reply.size()).Raw(reply);
    if (!connection.stream.Deliver(frame, fault, frame.size())) return;
  }
}

}  // namespace obrinda::peers::v2
