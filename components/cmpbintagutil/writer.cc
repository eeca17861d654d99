// Writing tags. The length field of every open tag is kept current, so what has been written is
// well-formed at every moment.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "components/cmpbintagutil/medium.h"
#include "components/cmpbintagutil/varint.h"
#include "support/byte_reader.h"

namespace obrinda {
namespace {

// A length field grows by a whole boundary, so that everything behind it stays aligned.
constexpr uint32_t kGrowth = kTagBoundary;
constexpr uint32_t kMaxLengthWidth = std::numeric_limits<uint8_t>::max();

bool Outgrows(const BTagWriter::Tag& tag, uint64_t added) {
  return tag.length + added > btag::VarintLimit(tag.length_width);
}

bool InDataTag(const BTagWriter& writer) {
  return writer.depth >= 0 && writer.tags[writer.depth].is_data;
}

// What `size` more bytes take, with the length fields that grow for them.
uint64_t RoomNeeded(const BTagWriter& writer, uint64_t size) {
  for (int32_t level = writer.depth; level >= 0; --level) {
    if (Outgrows(writer.tags[level], size)) size += kGrowth;
  }
  return size;
}

bool PutVarint(BTagWriter& writer, uint32_t offset, uint32_t value, uint32_t width) {
  if (btag::InMemory(writer)) {
    btag::EncodeVarint(value, {writer.content + offset, width});
    return true;
  }
  std::array<uint8_t, kMaxLengthWidth> field;
  btag::EncodeVarint(value, {field.data(), width});
  return btag::Put(writer, offset, {field.data(), width});
}

bool PutLength(BTagWriter& writer, const BTagWriter::Tag& tag) {
  return PutVarint(writer, tag.length_offset, tag.length, tag.length_width);
}

bool GrowLengthField(BTagWriter& writer, int32_t level) {
  BTagWriter::Tag& tag = writer.tags[level];
  if (!btag::OpenGap(writer, tag.length_offset + tag.length_width, kGrowth)) return false;
  writer.position += kGrowth;
  tag.length_width += kGrowth;
  while (++level <= writer.depth) writer.tags[level].length_offset += kGrowth;
  return true;
}

// Counts `size` more bytes in every open tag, and lets `write(offset)` put them in their place.
template <typename Write>
ResultCode Add(BTagWriter& writer, uint64_t size, Write write) {
  const uint64_t need = RoomNeeded(writer, size);
  if (need > writer.capacity - writer.position &&
      !(writer.mode == BTagMode::kFileStream && btag::EnlargeStreamBuffer(writer, need))) {
    return ERR_TAG_BUFFER_SIZE;
  }

  auto added = static_cast<uint32_t>(size);
  for (int32_t level = writer.depth; level >= 0; --level) {
    BTagWriter::Tag& tag = writer.tags[level];
    const bool grows = Outgrows(tag, added);
    if (grows && !GrowLengthField(writer, level)) return ERR_FAILED;
    tag.length += added;
    if (!PutLength(writer, tag)) return ERR_FAILED;
    if (grows) added += kGrowth;
  }
  if (!write(writer.position)) return ERR_FAILED;
  writer.position += size;
  return ERR_OK;
}

ResultCode Append(BTagWriter* writer, const void* data, size_t size) {
  if (writer == nullptr || (data == nullptr && size != 0)) return ERR_PARAMETER;
  if (!InDataTag(*writer)) return ERR_TAG_NOT_DATA;
  return Add(*writer, size,
             [&](uint32_t offset) { return btag::Put(*writer, offset, AsBytes(data, size)); });
}

template <typename Char>
ResultCode AppendText(BTagWriter* writer, const Char* text) {
  if (text == nullptr) return ERR_PARAMETER;
  return Append(writer, text, (std::char_traits<Char>::length(text) + 1) * sizeof(Char));
}

// By how much the length field of a saved tag has grown, now that it lies `shift` bytes further
// back. Empty when what lies there can't be that field.
std::optional<uint32_t> GrowthSince(const BTagWriter& writer, const BTagWriter::Tag& saved,
                                    uint32_t shift) {
  ByteReader in({writer.content, writer.position});
  in.Skip(saved.length_offset);
  in.Skip(shift);
  const size_t start = in.position();
  const auto next = [&in](uint8_t* byte) {
    *byte = in.U8();
    return in.ok() ? ERR_OK : ERR_PARAMETER;
  };
  uint32_t length = 0;
  if (btag::DecodeVarint(next, &length) != ERR_OK) return std::nullopt;
  const size_t width = in.position() - start;
  if (length < saved.length || width < saved.length_width) return std::nullopt;
  return width - saved.length_width;
}

}  // namespace

ResultCode BTagWriterStartTag(BTagWriter* writer, uint32_t id, BTagAlignment alignment,
                              uint32_t min_length_width) {
  if (writer == nullptr || min_length_width > kMaxLengthWidth - kTagBoundary) return ERR_PARAMETER;
  const uint32_t offset_limit = IsComplexTag(id) ? 1 : kTagBoundary;
  if (alignment.alignment != kTagBoundary || alignment.offset >= offset_limit) {
    return ERR_TAG_MISALIGNED;
  }
  if (InDataTag(*writer)) return ERR_TAG_INSIDE_DATA;
  if (writer->depth + 1 >= kMaxTagDepth - 1) return ERR_TAG_TOO_DEEP;

  // The padding that brings the content to its offset goes into the length field.
  const uint32_t id_width = btag::VarintWidth(id);
  uint32_t size = id_width + std::max(min_length_width, 1U);
  size += (kTagBoundary + alignment.offset - size % kTagBoundary) % kTagBoundary;

  BTagWriter::Tag tag{.id = id,
                      .length_width = static_cast<uint8_t>(size - id_width),
                      .is_data = !IsComplexTag(id)};
  const ResultCode result = Add(*writer, size, [&](uint32_t offset) {
    tag.length_offset = offset + id_width;
    return PutVarint(*writer, offset, id, id_width) && PutLength(*writer, tag);
  });
  if (result == ERR_OK) writer->tags[++writer->depth] = tag;
  return result;
}

ResultCode BTagWriterEndTag(BTagWriter* writer, uint32_t id) {
  if (writer == nullptr) return ERR_PARAMETER;
  if (writer->depth < 0) return ERR_TAG_NONE_OPEN;
  if (writer->tags[writer->depth].id != id) return ERR_PARAMETER;
  if (writer->position % kTagBoundary != 0) return ERR_TAG_MISALIGNED;
  --writer->depth;
  return ERR_OK;
}

ResultCode BTagWriterAppendBlob(BTagWriter* writer, const void* data, uint32_t length) {
  return Append(writer, data, length);
}

ResultCode BTagWriterAppendString(BTagWriter* writer, const char* text) {
  return AppendText(writer, text);
}

ResultCode BTagWriterAppendWString(BTagWriter* writer, const char16_t* text) {
  return AppendText(writer, text);
}

ResultCode BTagWriterAppendRaw(BTagWriter* writer, uint8_t** field, uint32_t length) {
  if (writer == nullptr || field == nullptr) return ERR_PARAMETER;
  if (writer->mode == BTagMode::kFile) return ERR_NOT_IMPLEMENTED;
  if (!InDataTag(*writer)) return ERR_TAG_NOT_DATA;
  return Add(*writer, length, [&](uint32_t offset) {
    *field = writer->content + offset;
    return true;
  });
}

ResultCode BTagWriterAppendFillBytes(BTagWriter* writer, uint8_t fill, BTagAlignment alignment) {
  if (writer == nullptr || alignment.offset >= alignment.alignment) return ERR_PARAMETER;
  uint32_t count = 0;
  while ((writer->position + RoomNeeded(*writer, count)) % alignment.alignment !=
         alignment.offset) {
    ++count;
  }
  return BTagWriterAppendDummyBytes(writer, fill, count);
}

ResultCode BTagWriterAppendDummyBytes(BTagWriter* writer, uint8_t fill, uint32_t count) {
  if (writer == nullptr) return ERR_PARAMETER;
  if (writer->depth < 0) return ERR_TAG_NONE_OPEN;
  if (!InDataTag(*writer)) return ERR_TAG_NOT_DATA;
  if (count == 0) return ERR_OK;
  return Add(*writer, count,
             [&](uint32_t offset) { return btag::Fill(*writer, offset, fill, count); });
}

ResultCode BTagWriteSingleTag(BTagWriter* writer, uint32_t id, BTagAlignment alignment, int32_t pad,
                              const void* data, uint32_t length) {
  ResultCode result = BTagWriterStartTag(writer, id, alignment, 0);
  if (result == ERR_OK) result = BTagWriterAppendBlob(writer, data, length);
  if (result == ERR_OK && pad != 0) result = BTagWriterAppendFillBytes(writer, 0, kTagAligned);
  return result == ERR_OK ? BTagWriterEndTag(writer, id) : result;
}

ResultCode BTagWriteSingleTag2(BTagWriter* writer, uint32_t id, BTagAlignment alignment,
                               const void* const* blobs, const uint32_t* lengths) {
  if (blobs == nullptr || lengths == nullptr) return ERR_PARAMETER;
  ResultCode result = BTagWriterStartTag(writer, id, alignment, 0);
  for (size_t i = 0; result == ERR_OK && lengths[i] != 0; ++i) {
    result = BTagWriterAppendBlob(writer, blobs[i], lengths[i]);
  }
  return result == ERR_OK ? BTagWriterEndTag(writer, id) : result;
}

uint32_t BTagWriterGetAvailableBuffer(const BTagWriter* writer) {
  if (writer == nullptr) return 0;
  const uint32_t free = writer->capacity - writer->position;
  const uint32_t growth =
      kGrowth * std::count_if(writer->tags, writer->tags + (writer->depth + 1),
                              [free](auto& tag) { return Outgrows(tag, free); });
  return free - std::min(free, growth);
}

ResultCode BTagWriterCreateSavepoint(const BTagWriter* writer, BTagWriterSavepoint* savepoint) {
  if (writer == nullptr || savepoint == nullptr) return ERR_PARAMETER;
  savepoint->position = writer->position;
  savepoint->depth = writer->depth;
  std::copy_n(writer->tags, writer->depth + 1, savepoint->tags);
  return ERR_OK;
}

ResultCode BTagWriterRestoreSavepoint(BTagWriter* writer, const BTagWriterSavepoint* savepoint) {
  if (writer == nullptr || savepoint == nullptr) return ERR_PARAMETER;
  if (writer->position < savepoint->position) return ERR_PARAMETER;
  if (!btag::InMemory(*writer)) return ERR_NOT_IMPLEMENTED;

  // All fields are looked at before one is changed, so that a refusal leaves the writer whole.
  std::array<uint32_t, kMaxTagDepth> growths;
  uint32_t shift = 0;
  for (int32_t level = 0; level <= savepoint->depth; ++level) {
    const auto growth = GrowthSince(*writer, savepoint->tags[level], shift);
    if (!growth) return ERR_PARAMETER;
    growths[level] = *growth;
    shift += *growth;
  }

  for (int32_t level = 0; level <= savepoint->depth; ++level) {
    const BTagWriter::Tag& tag = writer->tags[level] = savepoint->tags[level];
    PutLength(*writer, tag);
    if (growths[level] == 0) continue;
    const uint32_t start = tag.length_offset + tag.length_width;
    writer->position -= growths[level];
    std::memmove(writer->content + start, writer->content + start + growths[level],
                 writer->position - start);
  }
  writer->position = savepoint->position;
  writer->depth = savepoint->depth;
  return ERR_OK;
}

}  // namespace obrinda
