// A writer's life from its start to its finish, and the service header around its tags.
#include <algorithm>
#include <cstring>
#include <limits>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "components/cmpbintagutil/medium.h"
#include "components/sysfile/sysfile.h"
#include "support/byte_order.h"

namespace obrinda {
namespace {

constexpr uint16_t kHeaderSizeField =
    kServiceHeaderSize - offsetof(BTagServiceHeader, service_group);
constexpr uint32_t kContentSizeOffset = offsetof(BTagServiceHeader, content_size);
// No header is longer, so a larger size is one in the other byte order.
constexpr uint16_t kMaxHeaderSizeField = 255;
constexpr uint32_t kAdditionalWordShift = 16;

// Leaves the entries of the tags alone: each is filled when its tag is opened.
void Begin(BTagWriter& writer, BTagMode mode, uint8_t* content, uint32_t capacity, Handle file) {
  writer.content = content;
  writer.file = file;
  writer.capacity = capacity;
  writer.position = 0;
  writer.depth = -1;
  writer.mode = mode;
  writer.content_start = 0;
  writer.swap = 0;
  writer.has_header = false;
  writer.owns_file = false;
}

template <typename T>
void SwapField(void* header, size_t offset) {
  uint8_t* field = static_cast<uint8_t*>(header) + offset;
  std::reverse(field, field + sizeof(T));
}

ResultCode StartServiceInFile(BTagWriter& writer, const BTagServiceHeader& header) {
  if (!btag::WriteFile(writer.file, AsBytes(&header, sizeof header))) return ERR_FAILED;
  writer.position = 0;
  writer.has_header = true;
  return SysFileGetPos(writer.file, &writer.content_start);
}

ResultCode FinishServiceInFile(BTagWriter& writer, uint32_t content_size) {
  uint32_t end = 0;
  const bool patched =
      SysFileGetPos(writer.file, &end) == ERR_OK &&
      btag::SeekFile(writer.file, writer.content_start - kServiceHeaderSize + kContentSizeOffset) &&
      btag::WriteFile(writer.file, AsBytes(&content_size, sizeof content_size)) &&
      btag::SeekFile(writer.file, end);
  return patched ? ERR_OK : ERR_FAILED;
}

// Writes the message out, and makes the writer ready for the next.
ResultCode SendToFile(BTagWriter& writer, ByteSpan message) {
  if (!btag::WriteFile(writer.file, message)) return ERR_FAILED;
  Begin(writer, BTagMode::kFileStream, message.data(), writer.capacity, writer.file);
  return ERR_OK;
}

}  // namespace

ResultCode BTagWriterInit2(BTagWriter* writer, void* buffer, uint32_t size, int32_t swap) {
  if (writer == nullptr || buffer == nullptr || size == 0) return ERR_PARAMETER;
  if (reinterpret_cast<Word>(buffer) % kTagBoundary != 0) return ERR_TAG_MISALIGNED;
  if (size < kServiceHeaderSize) return ERR_TAG_BUFFER_SIZE;
  Begin(*writer, BTagMode::kMemory, static_cast<uint8_t*>(buffer), size - kServiceHeaderSize,
        kInvalidHandle);
  writer->swap = swap != 0;
  return ERR_OK;
}

ResultCode BTagWriterInit(BTagWriter* writer, void* buffer, uint32_t size) {
  return BTagWriterInit2(writer, buffer, size, 0);
}

ResultCode BTagWriterFileInit(BTagWriter* writer, Handle file) {
  if (writer == nullptr || !IsValid(file)) return ERR_PARAMETER;
  Begin(*writer, BTagMode::kFile, nullptr, std::numeric_limits<uint32_t>::max(), file);
  return SysFileGetPos(file, &writer->content_start);
}

ResultCode BTagWriterFileInit2(BTagWriter* writer, const char* name) {
  if (writer == nullptr || name == nullptr) return ERR_PARAMETER;
  // Read as well: a length field that grows moves what was written behind it.
  const Handle file = SysFileOpen(name, FileAccessMode::kReadWriteNew, nullptr);
  const ResultCode result = BTagWriterFileInit(writer, file);
  if (result == ERR_OK) {
    writer->owns_file = true;
  } else {
    SysFileClose(file);
  }
  return result;
}

ResultCode BTagWriterFileStreamInit(BTagWriter* writer, Handle file) {
  if (writer == nullptr || !IsValid(file)) return ERR_PARAMETER;
  const ByteSpan buffer = btag::AcquireStreamBuffer();
  if (buffer.empty()) return ERR_NO_MEMORY;
  Begin(*writer, BTagMode::kFileStream, buffer.data(), buffer.size() - kServiceHeaderSize, file);
  return ERR_OK;
}

ResultCode BTagWriterStartService(BTagWriter* writer, uint32_t session_id, uint16_t protocol_id,
                                  uint32_t group, uint16_t service_id) {
  if (writer == nullptr || writer->depth >= 0) return ERR_PARAMETER;
  BTagServiceHeader header{.protocol_id = protocol_id,
                           .header_size = kHeaderSizeField,
                           .service_group = static_cast<uint16_t>(group),
                           .service_id = service_id,
                           .session_id = session_id,
                           .additional = static_cast<uint16_t>(group >> kAdditionalWordShift)};
  BTagSwapHeader(&header, writer->swap);
  if (writer->mode == BTagMode::kFile) return StartServiceInFile(*writer, header);

  // A buffer keeps room for one header, in front of everything else.
  if (!btag::InMemory(*writer) || writer->has_header || writer->position != 0) return ERR_PARAMETER;
  std::memcpy(writer->content, &header, sizeof header);
  writer->content += sizeof header;
  writer->has_header = true;
  return ERR_OK;
}

ResultCode BTagWriterFinishService(BTagWriter* writer, BTagServiceHeader** header,
                                   uint32_t* length) {
  if (writer == nullptr || !writer->has_header) return ERR_PARAMETER;
  const uint32_t content_size = writer->swap != 0 ? SwapBytes(writer->position) : writer->position;
  if (writer->mode == BTagMode::kFile) {
    if (header != nullptr) *header = nullptr;
    return FinishServiceInFile(*writer, content_size);
  }

  const ByteSpan message(writer->content - kServiceHeaderSize,
                         kServiceHeaderSize + writer->position);
  Store(&message[kContentSizeOffset], content_size, kHostOrder);
  if (header != nullptr) *header = reinterpret_cast<BTagServiceHeader*>(message.data());
  if (length != nullptr) *length = message.size();
  return writer->mode == BTagMode::kFileStream ? SendToFile(*writer, message) : ERR_OK;
}

ResultCode BTagWriterFinish(BTagWriter* writer, uint8_t** content, uint32_t* length) {
  if (writer == nullptr) return ERR_PARAMETER;
  if (length != nullptr) *length = 0;
  if (writer->depth >= 0) return ERR_TAG_STILL_OPEN;
  if (content != nullptr) *content = writer->content;
  if (length != nullptr) *length = writer->position;

  bool written = true;
  if (writer->mode == BTagMode::kFileStream) {
    written = btag::WriteFile(writer->file, {writer->content, writer->position});
    btag::ReleaseStreamBuffer();
  } else if (writer->owns_file) {
    written = SysFileClose(writer->file) == ERR_OK;
  }
  *writer = {.depth = -1};
  return written ? ERR_OK : ERR_FAILED;
}

ResultCode BTagWriterSwitchBuffer(BTagWriter* writer, uint8_t* content, uint32_t buffer_size,
                                  uint8_t** old_content) {
  if (writer == nullptr) return ERR_PARAMETER;
  if (buffer_size < uint64_t{kServiceHeaderSize} + writer->position) return ERR_TAG_BUFFER_SIZE;
  if (!btag::InMemory(*writer)) return ERR_NOT_IMPLEMENTED;
  if (content == nullptr) return ERR_PARAMETER;
  std::memmove(content, writer->content, writer->position);
  if (old_content != nullptr) *old_content = writer->content;
  writer->content = content;
  writer->capacity = buffer_size - kServiceHeaderSize;
  return ERR_OK;
}

ResultCode BTagSwapHeader(void* header, int32_t swap) {
  if (swap == 0) return ERR_OK;
  if (header == nullptr) return ERR_PARAMETER;
  auto size = Load<uint16_t>(
      static_cast<uint8_t*>(header) + offsetof(BTagServiceHeader, header_size), kHostOrder);
  if (size > kMaxHeaderSizeField) size = SwapBytes(size);

  SwapField<uint16_t>(header, offsetof(BTagServiceHeader, protocol_id));
  SwapField<uint16_t>(header, offsetof(BTagServiceHeader, header_size));
  SwapField<uint16_t>(header, offsetof(BTagServiceHeader, service_group));
  SwapField<uint16_t>(header, offsetof(BTagServiceHeader, service_id));
  SwapField<uint32_t>(header, offsetof(BTagServiceHeader, session_id));
  SwapField<uint32_t>(header, kContentSizeOffset);
  // Behind a shorter header these bytes are content.
  if (size >= kHeaderSizeField) {
    SwapField<uint16_t>(header, offsetof(BTagServiceHeader, additional));
    SwapField<uint16_t>(header, offsetof(BTagServiceHeader, reserved));
  }
  return ERR_OK;
}

}  // namespace obrinda
