// Reading tags. Entering a tag is the one place where the data is believed, and checked.
#include <algorithm>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "components/cmpbintagutil/medium.h"
#include "components/cmpbintagutil/varint.h"
#include "components/sysfile/sysfile.h"

namespace obrinda {
namespace {

using Tag = BTagReader::Tag;

void Begin(BTagReader& reader, BTagMode mode, const void* data, uint32_t size, Handle file) {
  reader.data = static_cast<const uint8_t*>(data);
  reader.size = data != nullptr ? size : 0;
  reader.file = file;
  reader.position = 0;
  reader.depth = -1;
  reader.mode = mode;
  reader.file_start = 0;
  reader.scratch_left = reader.size;
}

const Tag& Current(const BTagReader& reader) { return reader.tags[reader.depth]; }

// Where the current tag's content ends, or at the top level the data.
uint32_t Limit(const BTagReader& reader) {
  return reader.depth < 0 ? reader.size : Current(reader).offset + Current(reader).length;
}

// Brings the file, if there is one, to a position in the data.
bool Seek(const BTagReader& reader, uint32_t position) {
  return reader.mode != BTagMode::kFile ||
         btag::SeekFile(reader.file, uint64_t{reader.file_start} + position);
}

ResultCode Enter(BTagReader& reader) {
  if (reader.depth + 1 >= kMaxTagDepth) return ERR_TAG_TOO_DEEP;
  if (!Seek(reader, reader.position)) return ERR_FAILED;

  const uint32_t limit = Limit(reader);
  Tag tag{.offset = reader.position};
  const auto next = [&](uint8_t* byte) -> ResultCode {
    if (tag.offset >= reader.size) return ERR_TAG_BUFFER_SIZE;
    if (tag.offset >= limit) return ERR_TAG_BEYOND_PARENT;
    if (reader.mode != BTagMode::kFile) {
      *byte = reader.data[tag.offset];
    } else if (!btag::ReadFile(reader.file, {byte, 1})) {
      return ERR_FAILED;
    }
    ++tag.offset;
    return ERR_OK;
  };
  ResultCode result = btag::DecodeVarint(next, &tag.id);
  if (result == ERR_OK) result = btag::DecodeVarint(next, &tag.length);
  if (result != ERR_OK) return result;
  if (tag.length > limit - tag.offset) {
    return reader.depth < 0 ? ERR_TAG_BUFFER_SIZE : ERR_TAG_BEYOND_PARENT;
  }

  reader.tags[++reader.depth] = tag;
  reader.position = IsComplexTag(tag.id) ? tag.offset : tag.offset + tag.length;
  return ERR_OK;
}

bool EnterNext(BTagReader& reader) {
  return BTagReaderPeekNext(&reader) == kTagStepEnter && Enter(reader) == ERR_OK;
}

void Leave(BTagReader& reader) {
  if (BTagReaderSkipContent(&reader) != ERR_TAG_NONE_OPEN) --reader.depth;
}

// Answers a property of the current tag.
template <typename T, typename Property>
ResultCode Tell(const BTagReader* reader, T* out, Property property) {
  if (reader == nullptr || out == nullptr) return ERR_PARAMETER;
  if (reader->depth < 0) return ERR_TAG_NONE_OPEN;
  *out = property(Current(*reader));
  return ERR_OK;
}

// Hands out the tag that a walk has just entered, and leaves it.
const uint8_t* TakeTag(BTagReader& reader, uint32_t* id, uint32_t* length, ResultCode* result) {
  *id = Current(reader).id;
  const uint8_t* content = nullptr;
  uint32_t size = 0;
  SetResult(result, BTagReaderGetContent(&reader, &content, &size));
  if (length != nullptr) *length = size;
  Leave(reader);
  return content;
}

}  // namespace

ResultCode BTagReaderInit(BTagReader* reader, const void* data, uint32_t size) {
  if (reader == nullptr) return ERR_PARAMETER;
  Begin(*reader, BTagMode::kMemory, data, size, kInvalidHandle);
  return ERR_OK;
}

ResultCode BTagReaderFileInit(BTagReader* reader, void* scratch, uint32_t scratch_size,
                              Handle file) {
  if (reader == nullptr) return ERR_PARAMETER;
  Begin(*reader, BTagMode::kFile, scratch, scratch_size, file);
  // A file that can't be measured shows its fault at the first step.
  ResultCode measured = ERR_FAILED;
  const uint32_t end = SysFileGetSizeByHandle(file, &measured);
  if (SysFileGetPos(file, &reader->file_start) == ERR_OK && measured == ERR_OK) {
    reader->size = std::min(reader->size, end - std::min(end, reader->file_start));
  }
  return ERR_OK;
}

int32_t BTagReaderPeekNext(const BTagReader* reader) {
  if (reader == nullptr) return kTagStepEnd;
  const bool used_up = reader->position >= Limit(*reader);
  if (reader->depth < 0) return used_up ? kTagStepEnd : kTagStepEnter;
  if (used_up) return kTagStepLeave;
  return IsComplexTag(Current(*reader).id) ? kTagStepEnter : kTagStepInContent;
}

ResultCode BTagReaderMoveNext(BTagReader* reader, int32_t* step) {
  if (reader == nullptr) return ERR_PARAMETER;
  const int32_t next = BTagReaderPeekNext(reader);
  if (next == kTagStepEnter) {
    if (const ResultCode result = Enter(*reader); result != ERR_OK) return result;
  } else if (next == kTagStepLeave) {
    --reader->depth;
  }
  if (step != nullptr) *step = next;
  return next == kTagStepInContent ? ERR_FAILED : ERR_OK;
}

ResultCode BTagReaderSkipContent(BTagReader* reader) {
  if (reader == nullptr) return ERR_PARAMETER;
  if (reader->depth < 0) return ERR_TAG_NONE_OPEN;
  reader->position = Limit(*reader);
  return Seek(*reader, reader->position) ? ERR_OK : ERR_FAILED;
}

ResultCode BTagReaderGetTagId(const BTagReader* reader, uint32_t* id) {
  return Tell(reader, id, [](const Tag& tag) { return tag.id; });
}

ResultCode BTagReaderGetTagLen(const BTagReader* reader, uint32_t* length) {
  return Tell(reader, length, [](const Tag& tag) { return tag.length; });
}

ResultCode BTagReaderIsDataTag(const BTagReader* reader, int32_t* is_data) {
  return Tell(reader, is_data, [](const Tag& tag) { return !IsComplexTag(tag.id); });
}

ResultCode BTagReaderGetComplexContent(BTagReader* reader, const uint8_t** content,
                                       uint32_t* length) {
  if (reader == nullptr || content == nullptr || length == nullptr) return ERR_PARAMETER;
  if (reader->depth < 0) return ERR_TAG_NONE_OPEN;
  const Tag& tag = Current(*reader);
  if (reader->mode == BTagMode::kFile) {
    if (tag.length > reader->scratch_left) return ERR_FAILED;
    const ByteSpan scratch(const_cast<uint8_t*>(reader->data), tag.length);
    if (!Seek(*reader, tag.offset) || !btag::ReadFile(reader->file, scratch)) return ERR_FAILED;
    *content = scratch.data();
    reader->data += tag.length;
    reader->scratch_left -= tag.length;
  } else {
    *content = reader->data + tag.offset;
  }
  *length = tag.length;
  return ERR_OK;
}

ResultCode BTagReaderGetContent(BTagReader* reader, const uint8_t** content, uint32_t* length) {
  if (reader != nullptr && reader->depth >= 0 && IsComplexTag(Current(*reader).id)) {
    return ERR_TAG_NOT_DATA;
  }
  return BTagReaderGetComplexContent(reader, content, length);
}

ResultCode BTagReaderGetString(BTagReader* reader, const char** text, uint32_t* length,
                               int32_t terminate) {
  if (text == nullptr) return ERR_PARAMETER;
  const uint8_t* content = nullptr;
  const ResultCode result = BTagReaderGetContent(reader, &content, length);
  if (result != ERR_OK) return result;

  const std::string_view field = AsText({content, *length});
  *text = field.empty() ? "" : field.data();
  if (field.empty()) {
    *length = terminate != 0 ? 1 : 0;
  } else if (const size_t end = field.find('\0'); end != std::string_view::npos) {
    *length = end + 1;
  } else if (terminate != 0) {
    const_cast<char&>(field.back()) = '\0';
  }
  return ERR_OK;
}

ResultCode BTagReaderCreateSavepoint(const BTagReader* reader, BTagReaderSavepoint* savepoint) {
  if (reader == nullptr || savepoint == nullptr) return ERR_PARAMETER;
  savepoint->position = reader->position;
  savepoint->depth = reader->depth;
  std::copy_n(reader->tags, reader->depth + 1, savepoint->tags);
  return ERR_OK;
}

ResultCode BTagReaderRestoreSavepoint(BTagReader* reader, const BTagReaderSavepoint* savepoint) {
  if (reader == nullptr || savepoint == nullptr) return ERR_PARAMETER;
  if (reader->position < savepoint->position) return ERR_PARAMETER;
  reader->position = savepoint->position;
  reader->depth = savepoint->depth;
  std::copy_n(savepoint->tags, savepoint->depth + 1, reader->tags);
  return ERR_OK;
}

const uint8_t* BTagReaderGetFirstTag(BTagReader* reader, uint32_t* parent_id, uint32_t* id,
                                     uint32_t* length, ResultCode* result) {
  if (reader == nullptr || parent_id == nullptr || id == nullptr) {
    return Answer(nullptr, result, ERR_PARAMETER);
  }
  if (!EnterNext(*reader)) return Answer(nullptr, result, ERR_NO_OBJECT);
  const uint32_t outer = Current(*reader).id;
  if (IsComplexTag(outer) && !EnterNext(*reader)) return Answer(nullptr, result, ERR_FAILED);
  *parent_id = IsComplexTag(outer) ? outer : kNoParentTag;
  return TakeTag(*reader, id, length, result);
}

const uint8_t* BTagReaderGetNextTag(BTagReader* reader, uint32_t* parent_id, uint32_t* id,
                                    uint32_t* length, ResultCode* result) {
  if (reader == nullptr || parent_id == nullptr || id == nullptr) {
    return Answer(nullptr, result, ERR_PARAMETER);
  }
  if (reader->depth >= 0 && BTagReaderPeekNext(reader) == kTagStepEnter) {
    if (Enter(*reader) != ERR_OK) return Answer(nullptr, result, ERR_NO_OBJECT);
    return TakeTag(*reader, id, length, result);
  }
  Leave(*reader);
  return BTagReaderGetFirstTag(reader, parent_id, id, length, result);
}

}  // namespace obrinda
