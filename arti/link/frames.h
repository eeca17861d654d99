// The frames of the three link protocols. Their fields are in the controller's byte order. An
// encoder appends its frame; a decoder answers nothing for too few bytes or another magic number.
#pragma once

#include <optional>

#include "support/byte_order.h"
#include "support/bytes.h"

namespace obrinda::arti {

// Which of the controllers behind one address a Level 2 Route request is for.
struct Route {
  uint32_t target_id = 0;
  uint32_t word = 0;
};

// A piece of a request.
struct Block {
  uint16_t number = 0;
  ByteView data;
  bool last = false;
};

struct BlockHeader {
  uint16_t number = 0;
  uint32_t size = 0;
  bool last = false;
};

struct Ack {
  uint16_t number = 0;
  bool accepted = false;

  bool operator==(const Ack&) const = default;
};

// An acknowledgement is a header alone.
inline constexpr size_t kRouteHeaderSize = 24;
void EncodeRouteBlock(const Block& block, Route route, ByteOrder order, ByteVector* frame);
void EncodeRouteAck(Ack ack, ByteOrder order, ByteVector* frame);
std::optional<BlockHeader> DecodeRouteHeader(ByteView header, ByteOrder order);
std::optional<Ack> DecodeRouteAck(ByteView frame, ByteOrder order);

inline constexpr size_t kLevel2HeaderSize = 8;
inline constexpr size_t kLevel2AckSize = 6;
void EncodeLevel2Block(const Block& block, ByteOrder order, ByteVector* frame);
void EncodeLevel2Ack(Ack ack, ByteOrder order, ByteVector* frame);
std::optional<BlockHeader> DecodeLevel2Header(ByteView header, ByteOrder order);
bool HasLevel2Checksum(ByteView header, ByteView data);
// Nothing either for a code that is neither yes nor no.
std::optional<Ack> DecodeLevel2Ack(ByteView frame, ByteOrder order);

inline constexpr size_t kLevel4HeaderSize = 6;
void EncodeLevel4Frame(ByteView data, ByteOrder order, ByteVector* frame);
// The size of the data that follows.
std::optional<uint32_t> DecodeLevel4Header(ByteView header, ByteOrder order);

}  // namespace obrinda::arti
