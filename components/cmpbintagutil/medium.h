// Where a writer's bytes go: the caller's buffer, a file, or the stream buffer of the process.
#pragma once

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "support/bytes.h"

namespace obrinda::btag {

inline bool InMemory(const BTagWriter& writer) {
  return writer.mode == BTagMode::kMemory || writer.mode == BTagMode::kFileStream;
}

// False unless every byte was moved.
bool ReadFile(Handle file, ByteSpan bytes);
bool WriteFile(Handle file, ByteView bytes);
bool SeekFile(Handle file, uint64_t position);

// These work on content for which there is room. Only a file makes them fail; it is left at the end
// of the last bytes written.
bool Put(BTagWriter& writer, uint32_t offset, ByteView bytes);
bool Fill(BTagWriter& writer, uint32_t offset, uint8_t fill, uint32_t count);
// Moves the content from `offset` up to the position further back.
bool OpenGap(BTagWriter& writer, uint32_t offset, uint32_t gap);

// Empty while another writer has it.
ByteSpan AcquireStreamBuffer();
void ReleaseStreamBuffer();
// Moves a stream writer's message to a larger stream buffer, with room for `need` more bytes.
bool EnlargeStreamBuffer(BTagWriter& writer, uint64_t need);
// Gives back the heap that the stream buffer took, unless a writer still has it.
void ShrinkStreamBuffer();

}  // namespace obrinda::btag
