#include "arti/link/frames.h"

#include <numeric>

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::arti {
namespace {

enum Magic : uint16_t {
  kRouteBlockMagic = 0xCCCC,
  kRouteAckMagic = 0x6666,
  kLevel2BlockMagic = 0xAAAA,
  kLevel2AckMagic = 0x5555,
  kLevel4Magic = 0xBBBB,
};

constexpr uint32_t kRouteLast = 1;
constexpr uint32_t kRouteData = 2;
constexpr uint32_t kRouteAccepted = 4;
constexpr uint32_t kRouteRefused = 8;

constexpr uint16_t kLevel2Accepted = 10;
constexpr uint16_t kLevel2Refused = 20;
constexpr size_t kLevel2ChecksumOffset = 6;

struct RouteHeader {
  uint16_t magic = 0;
  uint16_t number = 0;
  uint32_t size = 0;
  Route route;
  uint32_t flags = 0;
};

void WriteRouteHeader(const RouteHeader& header, ByteWriter& out) {
  out.U16(header.magic).U16(header.number).U32(header.size).U32(0);
  out.U32(header.route.target_id).U32(header.route.word).U32(header.flags);
}

std::optional<RouteHeader> ReadRouteHeader(ByteReader in, Magic magic) {
  RouteHeader header{.magic = in.U16(), .number = in.U16(), .size = in.U32()};
  in.Skip(sizeof(uint32_t));
  header.route = {.target_id = in.U32(), .word = in.U32()};
  header.flags = in.U32();
  if (!in.ok() || header.magic != magic) return std::nullopt;
  return header;
}

uint8_t Sum(ByteView bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

}  // namespace

void EncodeRouteBlock(const Block& block, Route route, ByteOrder order, ByteVector* frame) {
  ByteWriter out(frame, order);
  WriteRouteHeader({.magic = kRouteBlockMagic,
                    .number = block.number,
                    .size = static_cast<uint32_t>(block.data.size()),
                    .route = route,
                    .flags = kRouteData | (block.last ? kRouteLast : 0)},
                   out);
  out.Bytes(block.data);
}

void EncodeRouteAck(Ack ack, ByteOrder order, ByteVector* frame) {
  ByteWriter out(frame, order);
  WriteRouteHeader({.magic = kRouteAckMagic,
                    .number = ack.number,
                    .flags = ack.accepted ? kRouteAccepted : kRouteRefused},
                   out);
}

std::optional<BlockHeader> DecodeRouteHeader(ByteView header, ByteOrder order) {
  const auto read = ReadRouteHeader(ByteReader(header, order), kRouteBlockMagic);
  if (!read) return std::nullopt;
  return BlockHeader{read->number, read->size, (read->flags & kRouteLast) != 0};
}

std::optional<Ack> DecodeRouteAck(ByteView frame, ByteOrder order) {
  const auto read = ReadRouteHeader(ByteReader(frame, order), kRouteAckMagic);
  if (!read) return std::nullopt;
  return Ack{read->number, (read->flags & kRouteAccepted) != 0};
}

void EncodeLevel2Block(const Block& block, ByteOrder order, ByteVector* frame) {
  ByteWriter out(frame, order);
  const size_t start = out.size();
  out.U16(kLevel2BlockMagic).U16(static_cast<uint16_t>(block.data.size())).U16(block.number);
  out.U8(0).U8(block.last ? 1 : 0).Bytes(block.data);
  out.Patch(start + kLevel2ChecksumOffset, Sum(out.written().subspan(start)));
}

void EncodeLevel2Ack(Ack ack, ByteOrder order, ByteVector* frame) {
  ByteWriter out(frame, order);
  out.U16(kLevel2AckMagic).U16(ack.accepted ? kLevel2Accepted : kLevel2Refused).U16(ack.number);
}

std::optional<BlockHeader> DecodeLevel2Header(ByteView header, ByteOrder order) {
  ByteReader in(header, order);
  const uint16_t magic = in.U16();
  const uint16_t size = in.U16();
  const uint16_t number = in.U16();
  in.Skip(sizeof(uint8_t));
  const bool last = in.U8() != 0;
  if (!in.ok() || magic != kLevel2BlockMagic) return std::nullopt;
  return BlockHeader{number, size, last};
}

bool HasLevel2Checksum(ByteView header, ByteView data) {
  if (header.size() != kLevel2HeaderSize) return false;
  const uint8_t stated = header[kLevel2ChecksumOffset];
  return stated == static_cast<uint8_t>(Sum(header) - stated + Sum(data));
}

std::optional<Ack> DecodeLevel2Ack(ByteView frame, ByteOrder order) {
  ByteReader in(frame, order);
  const uint16_t magic = in.U16();
  const uint16_t code = in.U16();
  const uint16_t number = in.U16();
  if (!in.ok() || magic != kLevel2AckMagic) return std::nullopt;
  if (code != kLevel2Accepted && code != kLevel2Refused) return std::nullopt;
  return Ack{number, code == kLevel2Accepted};
}

void EncodeLevel4Frame(ByteView data, ByteOrder order, ByteVector* frame) {
  ByteWriter(frame, order).U16(kLevel4Magic).U32(static_cast<uint32_t>(data.size())).Bytes(data);
}

std::optional<uint32_t> DecodeLevel4Header(ByteView header, ByteOrder order) {
  ByteReader in(header, order);
  const uint16_t magic = in.U16();
  const uint32_t size = in.U32();
  if (!in.ok() || magic != kLevel4Magic) return std::nullopt;
  return size;
}

}  // namespace obrinda::arti
