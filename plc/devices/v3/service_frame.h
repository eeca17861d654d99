// The frame of every V3 online service: a header and a tree of tags in the controller's byte order.
#pragma once

#include <optional>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "support/byte_reader.h"
#include "support/scope.h"

namespace obrinda::v3 {

struct Service {
  uint16_t group;
  uint16_t id;

  bool operator==(const Service&) const = default;
};

// The result with which a controller says that it has more than fitted into the reply.
inline constexpr uint16_t kResultMore = 27;
// Holds a 16-bit error, in a reply of any group.
inline constexpr uint32_t kTagError = 0xFF7F;

// Puts one request together in place. What does not fit is dropped with all that follows, so an
// encoder need not ask after each step.
class Request : Pinned {
 public:
  // The buffer is 4-aligned.
  Request(ByteSpan buffer, ByteOrder order, uint32_t session, Service service);

  bool ok() const { return ok_; }
  Service service() const { return service_; }
  ByteOrder order() const { return order_; }
  // The bytes that are still free.
  uint32_t room() const;

  Request& Open(uint32_t tag, BTagAlignment start = kTagAligned);
  // Fills a data tag up to a 4-byte boundary.
  Request& Close(uint32_t tag);

  Request& U16(uint16_t value) { return Number(value); }
  Request& U32(uint32_t value) { return Number(value); }
  Request& Bytes(ByteView bytes);
  Request& Zeros(size_t count);
  Request& TerminatedText(std::string_view text) { return Bytes(AsBytes(text)).Zeros(1); }
  // Room in the open tag for the caller to fill; empty when there is none. It may move when a tag
  // around it grows.
  ByteSpan Claim(size_t size);

  Request& U32Tag(uint32_t tag, uint32_t value) { return Open(tag).U32(value).Close(tag); }
  Request& StringTag(uint32_t tag, std::string_view text) {
    return Open(tag, kTagHalfway).TerminatedText(text).Close(tag);
  }
  // A text behind its 16-bit size.
  Request& SizedTextTag(uint32_t tag, std::string_view text);
  // A u32 tag at the top level whose value is known later; see Fill.
  ByteSpan ReserveU32Tag(uint32_t tag);
  void Fill(ByteSpan field, uint32_t value) const;

  // Runs the encoder, and takes back all that it wrote when that did not fit.
  template <typename Encoder>
  bool TryToAdd(Encoder encode) {
    if (!ok_) return false;
    BTagWriterSavepoint before;
    BTagWriterCreateSavepoint(&writer_, &before);
    encode();
    if (ok_) return true;
    ok_ = BTagWriterRestoreSavepoint(&writer_, &before) == ERR_OK;
    return false;
  }

  // The whole message; empty when something did not fit.
  ByteView Finish();

 private:
  template <typename T>
  Request& Number(T value) {
    if (const ByteSpan field = Claim(sizeof value); ok_) Store(field.data(), value, order_);
    return *this;
  }

  BTagWriter writer_;
  Service service_;
  ByteOrder order_;
  bool ok_;
};

// What came back for a request. It views the transport's memory.
class Reply {
 public:
  enum Status : uint8_t {
    kAnswered,
    kLost,       // The request did not go out, or nothing came back.
    kOtherKind,  // The reply is that of another service.
    kMalformed,  // The header claims more than arrived.
  };

  Reply() = default;
  Reply(ByteView message, ByteOrder order, Service service);

  Status status() const { return status_; }
  bool answered() const { return status_ == kAnswered; }
  bool lost() const { return status_ == kLost; }
  bool other_kind() const { return status_ == kOtherKind; }
  size_t size() const { return message_.size(); }

 private:
  friend class TagWalk;

  ByteView message_;
  ByteView content_;
  ByteOrder order_ = ByteOrder::kLittle;
  Status status_ = kLost;
};

// Visits a reply's data tags in order. The complex tags that are named are entered, and all others
// skipped. A field that does not fit its tag ends the walk, so a decoder asks ok() once, after it:
//
//   TagWalk tags(reply, kTagEntry);
//   while (tags.Next()) {
//     if (tags.id() == kTagResult) result = tags.content().U16();
//   }
//   return tags.IfOk(result);
class TagWalk : Pinned {
 public:
  explicit TagWalk(const Reply& reply, uint32_t entered = kNoTag, uint32_t also_entered = kNoTag);

  bool Next();
  uint32_t id() const { return id_; }
  ByteReader& content() { return content_; }
  // Passes over the zeros up to a 4-byte boundary, which counts from the start of the message.
  void SkipFill();
  // The content as a terminated text; a tag without content is the empty text.
  std::string_view Text() { return content_.empty() ? "" : content_.TerminatedText(); }

  // False also for a reply that was lost or is of another kind.
  bool ok() const { return ok_ && content_.ok(); }
  template <typename T>
  std::optional<T> IfOk(T decoded) const {
    if (!ok()) return std::nullopt;
    return decoded;
  }
  // For a decoder that finds tags which fit but make no sense.
  void Fail() { ok_ = false; }

 private:
  static constexpr uint32_t kNoTag = 0;

  const Reply& reply_;
  const uint32_t entered_[2];
  BTagReader reader_;
  uint32_t id_ = 0;
  size_t content_offset_ = 0;
  ByteReader content_;
  bool ok_;
};

// The error with which a controller turned the whole request away, in place of the service's own
// tags; ERR_FAILED for a reply that can't be read. For the services that may succeed in silence.
uint16_t DecodeRefusal(const Reply& reply);

}  // namespace obrinda::v3
