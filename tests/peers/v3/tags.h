// The service header and the binary tags, as the stand-in controller writes and checks them.
#pragma once

#include "tests/peers/common/packing.h"

namespace obrinda::peers::v3 {

inline constexpr uint16_t kProtocolId = 0xCD55;
inline constexpr size_t kHeaderSize = 20;

constexpr uint32_t ServiceId(uint16_t group, uint16_t service) {
  return uint32_t{group} << 16 | service;
}
constexpr size_t Padded(size_t size) { return (size + 3) / 4 * 4; }

// Where a tag's content starts, modulo 4.
enum Start : uint8_t { kAt0 = 0, kAt2 = 2, kAnywhere };

// Writes one reply. Tests may use it to make up replies of their own.
class ReplyWriter : public Packer {
 public:
  // Empties the message, and begins it with the header that answers the service.
  ReplyWriter(Octets& out, std::endian order, uint32_t service, uint32_t session = 0);

  // The content is what is appended between the two; Close fills it up to a 4-byte boundary.
  ReplyWriter& Open(uint32_t id, Start start = kAt0);
  void Close();

  void U16Tag(uint32_t id, uint16_t value);
  void U32Tag(uint32_t id, uint32_t value);
  void TextTag(uint32_t id, std::string_view text);

  // Takes back what was written since the reply had this size. Tags opened since must be closed.
  void CutTo(size_t size) { message().resize(size); }
  // Closes what is open, and enters the content size.
  void Finish();

 private:
  struct OpenTag {
    size_t length_at;
    size_t content_at;
  };
  std::array<OpenTag, 8> open_{};
  size_t depth_ = 0;
};

// Takes the tags of a request in the order in which they must come, and throws Malformed at
// anything else.
class RequestReader {
 public:
  RequestReader(OctetView tags, std::endian order) : in_(tags, order) {}

  bool empty() const { return in_.empty(); }
  bool NextIs(uint32_t id) const;

  Unpacker Data(uint32_t id, Start start = kAt0);
  RequestReader Complex(uint32_t id) { return {Data(id).Rest(), in_.order()}; }
  uint32_t U32(uint32_t id);
  std::string Text(uint32_t id, Start start = kAt2);
  // A text behind its 16-bit size.
  std::string SizedText(uint32_t id);
  OctetView Rest() { return in_.Rest(); }
  void End() const;

 private:
  Unpacker in_;
};

// The most zero bytes that can follow a tag's last field.
inline constexpr size_t kMostFill = 3;

}  // namespace obrinda::peers::v3
