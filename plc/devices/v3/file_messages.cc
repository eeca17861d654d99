#include "plc/devices/v3/file_messages.h"

#include <algorithm>
#include <utility>

namespace obrinda::v3 {
namespace {

enum Tag : uint32_t {
  kTagFileName = 0x01,
  kTagFileSize = 0x02,
  kTagFileHandle = 0x03,
  kTagChunk = 0x05,
  kTagChunkSize = 0x06,
  kTagEnd = 0x07,  // The last chunk, and the close.
  kTagResult = 0x08,
  kTagDirectoryName = 0x0B,
  kTagContinue = 0x0C,
  kTagEntryName = 0x0E,
  kTagAttributes = 0x0F,
  kTagContinuation = 0x1F,
  kTagOpened = 0x84,
  kTagListing = 0x8D,
  kTagEntry = 0x90,
};

// Left free behind a chunk, for its fill.
constexpr uint32_t kChunkReserve = 6;
constexpr size_t kAttributesBeforeKind = 4 * sizeof(uint32_t);
constexpr uint32_t kKindDirectory = 0x2;

// A refusal holds, whatever follows it.
std::optional<uint16_t> DecodeResult(const Reply& reply, uint32_t tag) {
  std::optional<uint16_t> result;
  TagWalk tags(reply);
  while (tags.Next()) {
    if (tags.id() == tag && result.value_or(ERR_OK) == ERR_OK) result = tags.content().U16();
  }
  return tags.IfOk(result.value_or(kNoResult));
}

}  // namespace

void EncodeOpen(Request& request, std::string_view name, uint32_t size) {
  request.StringTag(kTagFileName, name).Open(kTagFileSize).U32(0).U32(size).Close(kTagFileSize);
}

std::optional<OpenedFile> DecodeOpen(const Reply& reply) {
  OpenedFile file;
  TagWalk tags(reply, kTagOpened);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    switch (tags.id()) {
      case kTagFileSize:
        in.Skip(sizeof(uint32_t));
        file.size = in.U32();
        break;
      case kTagFileHandle:
        file.handle = in.U32();
        break;
      case kTagResult:
        file.result = in.U16();
        break;
    }
  }
  return tags.IfOk(file);
}

void EncodeReadChunk(Request& request, uint32_t handle) {
  request.Open(kTagChunk).U32(handle).U32(0).Close(kTagChunk);
}

std::optional<Chunks> DecodeChunks(const Reply& reply) {
  Chunks chunks;
  uint32_t size = 0;
  TagWalk tags(reply);
  while (!chunks.failed && tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == kTagChunkSize) {
      size = in.U32();
    } else if (tags.id() == kTagResult) {
      chunks.failed = in.U16() != ERR_OK;
    } else if (tags.id() == kTagChunk || tags.id() == kTagEnd) {
      chunks.last |= tags.id() == kTagEnd;
      chunks.failed = size > in.remaining();
      if (!chunks.failed) chunks.data.push_back(in.Bytes(size));
    }
  }
  return tags.IfOk(std::move(chunks));
}

ByteSpan EncodeWriteChunk(Request& request, uint32_t handle, uint32_t remaining) {
  const ByteSpan size_field = request.ReserveU32Tag(kTagChunkSize);
  request.Open(kTagChunk).U32(handle);
  const uint32_t room = std::max(request.room(), kChunkReserve) - kChunkReserve;
  const uint32_t size = std::min(remaining, room);
  // Claimed with its fill, since adding that later could widen the length and move the chunk.
  const ByteSpan filled = request.Claim(RoundUp(size, sizeof(uint32_t)));
  request.Close(kTagChunk).Fill(size_field, size);
  if (!request.ok()) return {};
  std::ranges::fill(filled.subspan(size), 0);
  return filled.first(size);
}

std::optional<uint16_t> DecodeWriteChunk(const Reply& reply) {
  return DecodeResult(reply, kTagChunk);
}

void EncodeClose(Request& request, uint32_t handle, std::string_view name) {
  request.Open(kTagEnd).U32(handle).TerminatedText(name).Close(kTagEnd);
}

std::optional<uint16_t> DecodeClose(const Reply& reply) { return DecodeResult(reply, kTagEnd); }

void EncodeNames(Request& request, std::span<const char* const> names) {
  const bool of_files = request.service() == kDeleteFile || request.service() == kRenameFile;
  for (const char* name : names) {
    request.StringTag(of_files ? kTagFileName : kTagDirectoryName, name);
  }
}

std::optional<uint16_t> DecodeChange(const Reply& reply) { return DecodeResult(reply, kTagResult); }

void EncodeListing(Request& request, const char* directory) {
  if (directory != nullptr) request.StringTag(kTagDirectoryName, directory);
}

void EncodeContinuation(Request& request, uint32_t continuation) {
  request.U32Tag(kTagContinue, continuation);
}

std::optional<ListingPage> DecodeListing(const Reply& reply) {
  ListingPage page;
  std::string_view name;  // Of the entry whose attributes are due.
  TagWalk tags(reply, kTagListing, kTagEntry);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == kTagResult) {
      const uint16_t result = in.U16();
      page.more |= result == kResultMore;
      page.refused |= result != kResultMore && result != ERR_OK;
    } else if (tags.id() == kTagEntryName) {
      name = tags.Text();
    } else if (tags.id() == kTagAttributes && !name.empty()) {
      in.Skip(kAttributesBeforeKind);
      page.entries.push_back({(in.U32() & kKindDirectory) != 0, std::string(name)});
      name = {};
    } else if (tags.id() == kTagContinuation) {
      page.continuation = in.U32();
    }
  }
  return tags.IfOk(std::move(page));
}

}  // namespace obrinda::v3
