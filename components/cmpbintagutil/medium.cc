#include "components/cmpbintagutil/medium.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>

#include "components/sysfile/sysfile.h"
#include "components/sysmem/sysmem.h"

namespace obrinda::btag {
namespace {

constexpr char kName[] = "CmpBinTagUtil";
constexpr uint32_t kMaxSize = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kFileBlockSize = 1024;
constexpr size_t kStaticStreamSize = 100000;
constexpr uint32_t kStreamHeadroom = 65536;

using FileBlock = std::array<uint8_t, kFileBlockSize>;

// Whoever sets the flag has the two areas to itself.
constinit std::atomic<bool> g_stream_in_use = false;
alignas(BTagServiceHeader) uint8_t g_static_stream[kStaticStreamSize];
constinit ByteSpan g_heap_stream;

void ReplaceHeapStream(ByteSpan area) {
  if (!g_heap_stream.empty()) SysMemFreeData(kName, g_heap_stream.data());
  g_heap_stream = area;
}

bool SeekContent(const BTagWriter& writer, uint32_t offset) {
  return SeekFile(writer.file, uint64_t{writer.content_start} + offset);
}

}  // namespace

bool ReadFile(Handle file, ByteSpan bytes) {
  return bytes.empty() || SysFileRead(file, bytes.data(), bytes.size(), nullptr) == bytes.size();
}

bool WriteFile(Handle file, ByteView bytes) {
  return bytes.empty() || SysFileWrite(file, bytes.data(), bytes.size(), nullptr) == bytes.size();
}

bool SeekFile(Handle file, uint64_t position) {
  return position <= kMaxSize && SysFileSetPos(file, static_cast<uint32_t>(position)) == ERR_OK;
}

bool Put(BTagWriter& writer, uint32_t offset, ByteView bytes) {
  if (!InMemory(writer)) return SeekContent(writer, offset) && WriteFile(writer.file, bytes);
  std::ranges::copy(bytes, writer.content + offset);
  return true;
}

bool Fill(BTagWriter& writer, uint32_t offset, uint8_t fill, uint32_t count) {
  if (InMemory(writer)) {
    std::fill_n(writer.content + offset, count, fill);
    return true;
  }
  FileBlock block;
  block.fill(fill);
  bool written = SeekContent(writer, offset);
  while (written && count != 0) {
    const uint32_t size = std::min(count, kFileBlockSize);
    written = WriteFile(writer.file, {block.data(), size});
    count -= size;
  }
  return written;
}

bool OpenGap(BTagWriter& writer, uint32_t offset, uint32_t gap) {
  if (InMemory(writer)) {
    std::memmove(writer.content + offset + gap, writer.content + offset, writer.position - offset);
    return true;
  }
  // From the end, so that nothing is overwritten before it is read.
  FileBlock block;
  for (uint32_t from = writer.position; from != offset;) {
    const ByteSpan piece(block.data(), std::min(from - offset, kFileBlockSize));
    from -= piece.size();
    if (!SeekContent(writer, from) || !ReadFile(writer.file, piece)) return false;
    if (!Put(writer, from + gap, piece)) return false;
  }
  return true;
}

ByteSpan AcquireStreamBuffer() {
  if (g_stream_in_use.exchange(true)) return {};
  return g_heap_stream.empty() ? ByteSpan(g_static_stream) : g_heap_stream;
}

void ReleaseStreamBuffer() { g_stream_in_use = false; }

bool EnlargeStreamBuffer(BTagWriter& writer, uint64_t need) {
  const uint64_t size = writer.position + need + kStreamHeadroom;
  if (size > kMaxSize) return false;
  auto* area = static_cast<uint8_t*>(SysMemAllocData(kName, size, nullptr));
  if (area == nullptr) return false;

  const uint32_t header_size = writer.has_header ? kServiceHeaderSize : 0;
  std::memcpy(area, writer.content - header_size, header_size + writer.position);
  ReplaceHeapStream({area, static_cast<size_t>(size)});
  writer.content = area + header_size;
  writer.capacity = size - kServiceHeaderSize;
  return true;
}

void ShrinkStreamBuffer() {
  if (AcquireStreamBuffer().empty()) return;
  ReplaceHeapStream({});
  ReleaseStreamBuffer();
}

}  // namespace obrinda::btag
