#include "plc/devices/v3/service_frame.h"

#include <algorithm>
#include <limits>

#include "components/cmpusermgr/cmpusermgr.h"

namespace obrinda::v3 {
namespace {

constexpr uint16_t kProtocolId = 0xCD55;
constexpr uint16_t kReplyGroupFlag = 0x80;

}  // namespace

Request::Request(ByteSpan buffer, ByteOrder order, uint32_t session, Service service)
    : service_(service), order_(order) {
  ok_ = buffer.size() >= kServiceHeaderSize &&
        BTagWriterInit2(&writer_, buffer.data(), buffer.size(), order != kHostOrder) == ERR_OK &&
        BTagWriterStartService(&writer_, session, kProtocolId, service.group, service.id) == ERR_OK;
}

uint32_t Request::room() const { return ok_ ? BTagWriterGetAvailableBuffer(&writer_) : 0; }

Request& Request::Open(uint32_t tag, BTagAlignment start) {
  ok_ = ok_ && BTagWriterStartTag(&writer_, tag, start, 0) == ERR_OK;
  return *this;
}

Request& Request::Close(uint32_t tag) {
  ok_ = ok_ &&
        (IsComplexTag(tag) || BTagWriterAppendFillBytes(&writer_, 0, kTagAligned) == ERR_OK) &&
        BTagWriterEndTag(&writer_, tag) == ERR_OK;
  return *this;
}

ByteSpan Request::Claim(size_t size) {
  uint8_t* field = nullptr;
  ok_ = ok_ && size <= std::numeric_limits<uint32_t>::max() &&
        BTagWriterAppendRaw(&writer_, &field, size) == ERR_OK;
  return ok_ ? ByteSpan(field, size) : ByteSpan();
}

Request& Request::Bytes(ByteView bytes) {
  if (const ByteSpan field = Claim(bytes.size()); ok_) std::ranges::copy(bytes, field.begin());
  return *this;
}

Request& Request::Zeros(size_t count) {
  std::ranges::fill(Claim(count), 0);
  return *this;
}

Request& Request::SizedTextTag(uint32_t tag, std::string_view text) {
  ok_ = ok_ && text.size() < std::numeric_limits<uint16_t>::max();
  return Open(tag, kTagHalfway).U16(text.size() + 1).TerminatedText(text).Close(tag);
}

ByteSpan Request::ReserveU32Tag(uint32_t tag) {
  const ByteSpan field = Open(tag).Claim(sizeof(uint32_t));
  Close(tag);
  return field;
}

void Request::Fill(ByteSpan field, uint32_t value) const {
  if (!field.empty()) Store(field.data(), value, order_);
}

ByteView Request::Finish() {
  BTagServiceHeader* header = nullptr;
  uint32_t length = 0;
  ok_ = ok_ && BTagWriterFinishService(&writer_, &header, &length) == ERR_OK &&
        BTagWriterFinish(&writer_, nullptr, nullptr) == ERR_OK;
  return ok_ ? AsBytes(header, length) : ByteView();
}

Reply::Reply(ByteView message, ByteOrder order, Service service)
    : message_(message), order_(order) {
  ByteReader in(message, order);
  in.Skip(sizeof kProtocolId);
  ByteReader header = in.Record(in.U16());
  const uint16_t group = header.U16();
  const uint16_t id = header.U16();
  header.Skip(sizeof(uint32_t));  // The session.
  content_ = in.Bytes(header.U32());

  if (!header.ok() || !in.ok()) {
    status_ = kMalformed;
  } else {
    status_ =
        group == (service.group | kReplyGroupFlag) && id == service.id ? kAnswered : kOtherKind;
  }
}

TagWalk::TagWalk(const Reply& reply, uint32_t entered, uint32_t also_entered)
    : reply_(reply), entered_{entered, also_entered} {
  ok_ = reply.answered() &&
        BTagReaderInit(&reader_, reply.content_.data(), reply.content_.size()) == ERR_OK;
}

bool TagWalk::Next() {
  while (ok()) {
    int32_t step = kTagStepEnd;
    ok_ = BTagReaderMoveNext(&reader_, &step) == ERR_OK;
    if (!ok_ || step == kTagStepEnd) break;
    if (step == kTagStepLeave) continue;

    BTagReaderGetTagId(&reader_, &id_);
    if (IsComplexTag(id_)) {
      if (id_ != entered_[0] && id_ != entered_[1]) BTagReaderSkipContent(&reader_);
      continue;
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    BTagReaderGetContent(&reader_, &data, &size);
    content_ = ByteReader({data, size}, reply_.order_);
    content_offset_ = data - reply_.message_.data();
    return true;
  }
  return false;
}

void TagWalk::SkipFill() {
  content_.Seek(RoundUp(content_offset_ + content_.position(), kTagBoundary) - content_offset_);
}

uint16_t DecodeRefusal(const Reply& reply) {
  TagWalk tags(reply, kTagAccessReply);
  while (tags.Next()) {
    if (tags.id() != kTagError && tags.id() != kTagAccessResult) continue;
    if (const uint16_t error = tags.content().U16(); error != ERR_OK) return error;
  }
  return tags.ok() ? ERR_OK : ERR_FAILED;
}

}  // namespace obrinda::v3
