// What a serial line delivers to the V3 block driver. A message of an input is a pause, a kind and
// bytes: these go onto the line as they are, or in a frame with the right CRC.
#include <algorithm>

#include "components/cmpblkdrvcom/link.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "support/byte_reader.h"
#include "tests/harness/files.h"

namespace obrinda::fuzz {
namespace {

using serial::FrameKind;
using serial::Link;
using test::Hex;

constexpr uint8_t kModeCount = 3;
constexpr uint8_t kFrameKindCount = 3;

// The content of the one frame in the bytes, which must be sound.
ByteVector Unframe(ByteView bytes) {
  serial::FrameReader reader;
  for (const uint8_t byte : bytes.first(bytes.size() - 1)) REQUIRE(!reader.Take(byte));
  const auto frame = reader.Take(bytes.back());
  REQUIRE(frame && (frame->kind == FrameKind::kAddress || frame->HasGoodCrc()));
  return Concat({frame->kind == FrameKind::kAddress ? frame->content : frame->WithoutCrc()});
}

ByteVector LineBytes(uint8_t kind, ByteView bytes) {
  if (kind >= kFrameKindCount || bytes.empty() || bytes.size() > serial::kMaxPacketSize) {
    return Concat({bytes});
  }
  serial::OutgoingFrame frame;
  frame.Set(FrameKind{kind}, bytes);
  REQUIRE(std::ranges::equal(Unframe(frame.bytes()), bytes));
  return Concat({frame.bytes()});
}

Inputs Prepare() {
  const ByteVector packet = Hex("00 00 c5 23 11 13 00");
  const ByteVector identity(30, 7);
  return {Join({{0}, packet, Concat({Hex("00 03"), BytesOf("noise#<123456789\xE5\xCC#>")})}),
          Join({{1}, Hex("00 01 01fe"), Hex("50 01 0502fafd"), packet}),
          Join({{2},
                Concat({Hex("01 02 0101"), identity}),
                Hex("01 02 0102 3412 01"),
                Hex("03 03"),
                Hex("03 03"),
                Hex("01 02 0103 3412"),
                packet}),
          Join({{2}, Hex("01 03"), Concat({Hex("30 02 0181"), identity}), packet})};
}

bool Run(ByteView input) {
  ResetClock();
  const Inputs pieces = Split(input);
  Link link(static_cast<serial::LinkMode>(Option(pieces, 0) % kModeCount), 1);
  serial::FrameReader reader;
  int packets = 0;
  for (const ByteVector& message : Messages(pieces)) {
    ByteReader in(message);
    Pause(in.U8());
    link.Advance();
    if (!link.Due().empty()) {
      Unframe(link.Due());
      link.Written();
    }
    const uint8_t kind = in.U8();
    for (const uint8_t byte : LineBytes(kind, in.Rest())) {
      const auto frame = reader.Take(byte);
      if (!frame || link.Receive(*frame) != Link::Received::kPacket) continue;
      REQUIRE(frame->HasGoodCrc() && frame->WithoutCrc().size() <= serial::kMaxPacketSize);
      link.Queue(frame->WithoutCrc());
      ++packets;
    }
  }
  return packets > 0;
}

}  // namespace

const Target kSerialFrames{"serial-frames", 20000, Prepare, Run};

}  // namespace obrinda::fuzz
