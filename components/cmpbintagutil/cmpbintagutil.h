// Binary tags, the tree of length-prefixed fields that is the content of every V3 online service,
// and the header in front of them. A writer or a reader is the caller's record and belongs to one
// thread at a time. Over memory both work in place, allocate nothing and need no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum : ResultCode {
  ERR_TAG_BEYOND_PARENT = 1024,
  ERR_TAG_BUFFER_SIZE = 1025,  // No room to write, or a tag that reaches beyond the data.
  ERR_TAG_TOO_DEEP = 1026,
  ERR_TAG_NONE_OPEN = 1027,
  ERR_TAG_NOT_DATA = 1028,
  ERR_TAG_INSIDE_DATA = 1029,
  ERR_TAG_STILL_OPEN = 1030,
  ERR_TAG_MISALIGNED = 1031,
};

// A reader enters this many tags, one inside the other; a writer opens one fewer.
inline constexpr int32_t kMaxTagDepth = 50;
// Every tag begins and ends at a multiple of this.
inline constexpr uint16_t kTagBoundary = 4;
// The parent id of a tag at the top level.
inline constexpr uint32_t kNoParentTag = 0xFFFFFFFF;

// A complex tag holds tags, a data tag bytes.
constexpr bool IsComplexTag(uint32_t id) { return (id & 0x80) != 0; }

// A position that leaves `offset` when divided by `alignment`.
struct BTagAlignment {
  uint16_t alignment;
  uint16_t offset;
};

inline constexpr BTagAlignment kTagAligned{kTagBoundary, 0};
inline constexpr BTagAlignment kTagHalfway{kTagBoundary, 2};

struct BTagServiceHeader {
  uint16_t protocol_id;
  uint16_t header_size;  // Of the fields after this one.
  uint16_t service_group;
  uint16_t service_id;
  uint32_t session_id;
  uint32_t content_size;
  uint16_t additional;
  uint16_t reserved;
};

inline constexpr uint32_t kServiceHeaderSize = 20;
static_assert(sizeof(BTagServiceHeader) == kServiceHeaderSize);

enum class BTagMode : uint32_t { kNone = 0, kMemory = 1, kFile = 2, kFileStream = 3 };

// Positions and offsets count from the start of the content.
struct BTagWriter {
  struct Tag {
    uint32_t id;
    uint32_t length_offset;
    uint32_t length;
    uint8_t length_width;
    bool is_data;
  };

  uint8_t* content;
  Handle file;
  uint32_t capacity;
  uint32_t position;
  Tag tags[kMaxTagDepth];
  int32_t depth;  // The index of the innermost open tag, or -1.
  BTagMode mode;
  uint32_t content_start;  // In the file.
  uint32_t swap;
  bool has_header;
  bool owns_file;
};

struct BTagWriterSavepoint {
  uint32_t position;
  BTagWriter::Tag tags[kMaxTagDepth];
  int32_t depth;
};

struct BTagReader {
  struct Tag {
    uint32_t id;
    uint32_t length;
    uint32_t offset;
  };

  const uint8_t* data;  // Of a file reader: what is left of the scratch area.
  uint32_t size;
  Handle file;
  uint32_t position;
  Tag tags[kMaxTagDepth];
  int32_t depth;  // The index of the current tag, or -1.
  BTagMode mode;
  uint32_t file_start;
  uint32_t scratch_left;
};

struct BTagReaderSavepoint {
  uint32_t position;
  BTagReader::Tag tags[kMaxTagDepth];
  int32_t depth;
};

// What a reader's next step does.
enum BTagStep : int32_t {
  kTagStepInContent = -1,
  kTagStepEnter = 0,
  kTagStepLeave = 1,
  kTagStepEnd = 2,
};

// The buffer is 4-aligned, and room for a header is kept in it whether one is written or not. Only
// the header is swapped; callers swap their values themselves.
ResultCode BTagWriterInit2(BTagWriter* writer, void* buffer, uint32_t size, int32_t swap);
ResultCode BTagWriterInit(BTagWriter* writer, void* buffer, uint32_t size);
// Writes from the file's position on. The file must be readable too, or no length field can grow.
ResultCode BTagWriterFileInit(BTagWriter* writer, Handle file);
// Creates or empties the file; BTagWriterFinish closes it.
ResultCode BTagWriterFileInit2(BTagWriter* writer, const char* name);
// Builds each message in the process's one stream buffer, and then writes it to the file whole.
// ERR_NO_MEMORY until the writer that has the buffer is finished.
ResultCode BTagWriterFileStreamInit(BTagWriter* writer, Handle file);

// Comes before the message's first tag. The high half of `group` is the header's additional word.
ResultCode BTagWriterStartService(BTagWriter* writer, uint32_t session_id, uint16_t protocol_id,
                                  uint32_t group, uint16_t service_id);
// A file writer gives a null header and leaves `length` as it is.
ResultCode BTagWriterFinishService(BTagWriter* writer, BTagServiceHeader** header,
                                   uint32_t* length);
// Gives the content, without a header, and clears the writer.
ResultCode BTagWriterFinish(BTagWriter* writer, uint8_t** content, uint32_t* length);

// A length field that becomes too narrow grows by four bytes, and moves all that is behind it.
ResultCode BTagWriterStartTag(BTagWriter* writer, uint32_t id, BTagAlignment alignment,
                              uint32_t min_length_width);
// The caller fills a data tag up to the boundary first.
ResultCode BTagWriterEndTag(BTagWriter* writer, uint32_t id);

// These append to the open data tag, all or nothing. Texts go with their terminator.
ResultCode BTagWriterAppendBlob(BTagWriter* writer, const void* data, uint32_t length);
ResultCode BTagWriterAppendString(BTagWriter* writer, const char* text);
ResultCode BTagWriterAppendWString(BTagWriter* writer, const char16_t* text);
// Room that the caller fills before the next call.
ResultCode BTagWriterAppendRaw(BTagWriter* writer, uint8_t** field, uint32_t length);
ResultCode BTagWriterAppendFillBytes(BTagWriter* writer, uint8_t fill, BTagAlignment alignment);
ResultCode BTagWriterAppendDummyBytes(BTagWriter* writer, uint8_t fill, uint32_t count);

ResultCode BTagWriteSingleTag(BTagWriter* writer, uint32_t id, BTagAlignment alignment, int32_t pad,
                              const void* data, uint32_t length);
// One tag from a list of blobs, which ends at a length of 0.
ResultCode BTagWriteSingleTag2(BTagWriter* writer, uint32_t id, BTagAlignment alignment,
                               const void* const* blobs, const uint32_t* lengths);

// `content` lies behind the header's room in a buffer of `buffer_size` bytes. The content is copied
// there; the header is the caller's to copy.
ResultCode BTagWriterSwitchBuffer(BTagWriter* writer, uint8_t* content, uint32_t buffer_size,
                                  uint8_t** old_content);
// How many bytes can still be appended.
uint32_t BTagWriterGetAvailableBuffer(const BTagWriter* writer);

ResultCode BTagWriterCreateSavepoint(const BTagWriter* writer, BTagWriterSavepoint* savepoint);
// Takes back all that was written since. ERR_NOT_IMPLEMENTED for a file writer.
ResultCode BTagWriterRestoreSavepoint(BTagWriter* writer, const BTagWriterSavepoint* savepoint);

// Turns a BTagServiceHeader, at any alignment, to or from the other byte order.
ResultCode BTagSwapHeader(void* header, int32_t swap);

// The data may be anything: no tag is entered that does not lie wholly inside its parent.
ResultCode BTagReaderInit(BTagReader* reader, const void* data, uint32_t size);
// Reads at most `scratch_size` bytes of tags from the file's position on. Each content that is
// asked for uses up a piece of the scratch area.
ResultCode BTagReaderFileInit(BTagReader* reader, void* scratch, uint32_t scratch_size,
                              Handle file);

// A BTagStep.
int32_t BTagReaderPeekNext(const BTagReader* reader);
// A tag that can't be entered leaves the reader and `step` as they are.
ResultCode BTagReaderMoveNext(BTagReader* reader, int32_t* step);
ResultCode BTagReaderSkipContent(BTagReader* reader);

ResultCode BTagReaderGetTagId(const BTagReader* reader, uint32_t* id);
ResultCode BTagReaderGetTagLen(const BTagReader* reader, uint32_t* length);
ResultCode BTagReaderIsDataTag(const BTagReader* reader, int32_t* is_data);
ResultCode BTagReaderGetComplexContent(BTagReader* reader, const uint8_t** content,
                                       uint32_t* length);
ResultCode BTagReaderGetContent(BTagReader* reader, const uint8_t** content, uint32_t* length);
// The length counts the terminator. With `terminate`, a text that has none loses its last byte to
// one, so the data must then be writable.
ResultCode BTagReaderGetString(BTagReader* reader, const char** text, uint32_t* length,
                               int32_t terminate);

ResultCode BTagReaderCreateSavepoint(const BTagReader* reader, BTagReaderSavepoint* savepoint);
ResultCode BTagReaderRestoreSavepoint(BTagReader* reader, const BTagReaderSavepoint* savepoint);

// A walk over the data tags of the two outer levels. Null with ERR_NO_OBJECT at its end; it can go
// on after ERR_FAILED (an empty complex tag) and ERR_TAG_NOT_DATA (a complex tag inside another).
const uint8_t* BTagReaderGetFirstTag(BTagReader* reader, uint32_t* parent_id, uint32_t* id,
                                     uint32_t* length, ResultCode* result);
const uint8_t* BTagReaderGetNextTag(BTagReader* reader, uint32_t* parent_id, uint32_t* id,
                                    uint32_t* length, ResultCode* result);

}  // namespace obrinda
