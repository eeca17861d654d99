// Reading the entries of a logger back.
#include "components/cmplog/cmplog.h"
#include "components/cmplog/logger_list.h"

namespace obrinda {
namespace {

using logging::Ring;

constexpr int32_t kNoIndex = -1;

struct Position {
  int32_t index;
  ResultCode result;
};
constexpr Position kRefused{kNoIndex, ERR_PARAMETER};
constexpr Position kAtEnd{kNoIndex, ERR_NO_MORE_ENTRIES};

template <typename Reader>
int32_t Read(Handle handle, const LogEntry* destination, ResultCode* result, Reader read) {
  const auto logger = logging::FindLogger(handle);
  const Position position = logger && destination != nullptr ? logger->ReadRing(read) : kRefused;
  return Answer(position.index, result, position.result);
}

bool HasSlot(const Ring& ring, int32_t index) { return index >= 0 && index < ring.capacity(); }

Position CopySlot(const Ring& ring, int32_t index, LogEntry* entry) {
  *entry = ring.slot(index);
  return {index, ERR_OK};
}

}  // namespace

int32_t LogGetFirstEntry(Handle logger, LogEntry* entry, ResultCode* result) {
  return LogGetEntryByQueueIndex(logger, kNoIndex, entry, result);
}

int32_t LogGetEntryByQueueIndex(Handle logger, int32_t index, LogEntry* entry, ResultCode* result) {
  return Read(logger, entry, result, [&](const Ring& ring) {
    if (index >= ring.capacity()) return kRefused;
    if (ring.empty()) return kAtEnd;
    const int32_t slot = index < 0 ? ring.SlotOf(ring.first()) : index;
    *entry = ring.slot(slot);
    return slot == ring.newest_slot() ? kAtEnd : Position{ring.SlotOf(slot + 1), ERR_OK};
  });
}

int32_t LogGetNextEntry(Handle logger, int32_t index, LogEntry* entry, ResultCode* result) {
  return Read(logger, entry, result, [&](const Ring& ring) {
    if (!HasSlot(ring, index)) return kRefused;
    if (ring.empty() || index == ring.newest_slot()) return kAtEnd;
    return CopySlot(ring, ring.SlotOf(index + 1), entry);
  });
}

int32_t LogGetEntryByIndex(Handle logger, int32_t count, LogEntry* entry, ResultCode* result) {
  if (count <= 0) return LogGetFirstEntry(logger, entry, result);
  return Read(logger, entry, result, [&](const Ring& ring) {
    const uint64_t number = ring.first() + count;
    return number < ring.end() ? CopySlot(ring, ring.SlotOf(number), entry) : kAtEnd;
  });
}

ResultCode LogGetEntry(Handle logger, int32_t index, LogEntry* entry) {
  ResultCode result = ERR_OK;
  Read(logger, entry, &result, [&](const Ring& ring) {
    return HasSlot(ring, index) ? CopySlot(ring, index, entry) : kRefused;
  });
  return result;
}

}  // namespace obrinda
