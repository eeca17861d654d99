#include "components/cmpmempool/cmpmempool.h"

#include <cstring>

#include "components/cm/component.h"
#include "components/sysmem/sysmem.h"
#include "components/syssem/syssem.h"
#include "support/bytes.h"

namespace obrinda {

// Stands in front of the blocks that an extension added.
struct MemPoolChunk {
  Word on_heap;
  MemPoolChunk* next;
};

namespace {

using Header = MemPoolBlockHeader;

static_assert(sizeof(MemPoolPCB) == 5 * sizeof(Word));
static_assert(sizeof(Header) == 2 * sizeof(Word) && sizeof(MemPoolChunk) == 2 * sizeof(Word));

constexpr Word kMadeOnHeap = 0x80000000;
constexpr size_t kBlockSizeUnit = 4;
constexpr size_t kLargestBlock = kMadeOnHeap - kBlockSizeUnit;
constexpr uint8_t kReturnedFill = 0xAA;
constexpr uint8_t kExtensionFill = 0xEE;

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* DataOf(Header* header) { return header + 1; }

// Null also for a pool in the caller's memory that has been deleted.
MemPoolPCB* PoolOf(Handle handle) {
  auto* pool = static_cast<MemPoolPCB*>(handle);
  return IsValid(pool) && IsValid(pool->lock) ? pool : nullptr;
}

MemPoolPCB* OwnerOf(void* block) {
  return IsValid(block) ? PoolOf(HeaderOf(block)->pool) : nullptr;
}

size_t BlockSize(const MemPoolPCB& pool) { return pool.block_size & ~kMadeOnHeap; }
size_t Stride(size_t block_size) { return sizeof(Header) + RoundUp(block_size, alignof(Header)); }

// Room for `count` blocks after a head; empty when there is none.
ByteSpan AllocateArea(const char* component, size_t head_size, size_t count, size_t block_size) {
  if (count > (SIZE_MAX - head_size) / Stride(block_size)) return {};
  const size_t size = head_size + count * Stride(block_size);
  auto* area = static_cast<uint8_t*>(SysMemAllocData(component, size, nullptr));
  return area != nullptr ? ByteSpan(area, size) : ByteSpan();
}

// The caller's memory from its first aligned byte; empty when less than `needed` is left.
ByteSpan AlignArea(void* memory, size_t size, size_t needed) {
  if (memory == nullptr || std::align(alignof(Header), needed, memory, size) == nullptr) return {};
  return {static_cast<uint8_t*>(memory), size};
}

// Puts as many blocks as fit in front of the free list, in address order.
void LinkBlocks(MemPoolPCB& pool, ByteSpan room) {
  const size_t stride = Stride(BlockSize(pool));
  for (size_t left = room.size() / stride; left > 0; --left) {
    auto* place = reinterpret_cast<Header*>(&room[(left - 1) * stride]);
    pool.free_blocks = std::construct_at(place, Header{pool.free_blocks, &pool});
  }
}

Handle MakePool(ByteSpan area, size_t head_size, Word size_and_flag, ResultCode* result) {
  const Handle lock = area.empty() ? kInvalidHandle : SysSemCreate(nullptr);
  if (!IsValid(lock)) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  MemPoolPCB* pool = std::construct_at(reinterpret_cast<MemPoolPCB*>(area.data()),
                                       MemPoolPCB{.block_size = size_and_flag, .lock = lock});
  LinkBlocks(*pool, area.subspan(head_size));
  return Answer(pool, result, ERR_OK);
}

ResultCode AddChunk(MemPoolPCB& pool, ByteSpan area, bool on_heap) {
  if (area.empty()) return ERR_NO_MEMORY;
  pool.chunks = std::construct_at(reinterpret_cast<MemPoolChunk*>(area.data()),
                                  MemPoolChunk{on_heap, pool.chunks});
  const ByteSpan room = area.subspan(sizeof(MemPoolChunk));
  const size_t unused_tail = room.size() % Stride(BlockSize(pool));
  std::memset(room.data(), kExtensionFill, room.size() - unused_tail);
  LinkBlocks(pool, room);
  return ERR_OK;
}

void LinkAt(Header*& link, void* block) {
  HeaderOf(block)->next = link;
  link = HeaderOf(block);
}

// The link of the used list that leads to the block, or else the one that ends the list.
Header*& LinkTo(MemPoolPCB& pool, void* block) {
  Header** link = &pool.used_blocks;
  while (*link != nullptr && *link != HeaderOf(block)) link = &(*link)->next;
  return *link;
}

// The block keeps its own link, so that a walk which stands on it can go on.
bool Unlink(MemPoolPCB& pool, void* block) {
  const Guard guard(LockOf(pool.lock));
  Header*& link = LinkTo(pool, block);
  if (link == nullptr) return false;
  link = link->next;
  return true;
}

bool Holds(void* block, size_t offset, size_t size, const void* data) {
  // A used list may hold the blocks of other pools, of other sizes.
  const MemPoolPCB* owner = OwnerOf(block);
  if (owner == nullptr || offset > BlockSize(*owner) || size > BlockSize(*owner) - offset) {
    return false;
  }
  return std::memcmp(static_cast<uint8_t*>(block) + offset, data, size) == 0;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(MemPoolCreateDynamic),
    OBRINDA_FUNCTION(MemPoolCreateStatic),
    OBRINDA_FUNCTION(MemPoolExtendDynamic),
    OBRINDA_FUNCTION(MemPoolExtendStatic),
    OBRINDA_FUNCTION(MemPoolDelete),
    OBRINDA_FUNCTION(MemPoolGetBlock),
    OBRINDA_FUNCTION(MemPoolGetBlock2),
    OBRINDA_FUNCTION(MemPoolPutBlock),
    OBRINDA_FUNCTION(MemPoolGetPCB),
    OBRINDA_FUNCTION(MemPoolAddUsedBlock),
    OBRINDA_FUNCTION(MemPoolAppendUsedBlock),
    OBRINDA_FUNCTION(MemPoolInsertUsedBlock),
    OBRINDA_FUNCTION(MemPoolRemoveUsedBlock),
    OBRINDA_FUNCTION(MemPoolAddUsedBlockToPool),
    OBRINDA_FUNCTION(MemPoolAppendUsedBlockToPool),
    OBRINDA_FUNCTION(MemPoolRemoveUsedBlockFromPool),
    OBRINDA_FUNCTION(MemPoolLock),
    OBRINDA_FUNCTION(MemPoolUnlock),
    OBRINDA_FUNCTION(MemPoolLockBlock),
    OBRINDA_FUNCTION(MemPoolUnlockBlock),
    OBRINDA_FUNCTION(MemPoolFindBlock),
};
constexpr Component kCmpMemPool{.id = ComponentId::kCmpMemPool, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpMemPool__Entry(ComponentInitRecord* record) {
  return Attach<kCmpMemPool>(record);
}

Handle MemPoolCreateDynamic(const char* component, uint32_t count, uint32_t block_size,
                            ResultCode* result) {
  if (block_size > kLargestBlock) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  constexpr size_t kHeadSize = RoundUp(sizeof(MemPoolPCB), kHeapBlockAlignment);
  const ByteSpan area = AllocateArea(component, kHeadSize, count, block_size);
  const Handle pool =
      MakePool(area, kHeadSize, RoundUp(block_size, kBlockSizeUnit) | kMadeOnHeap, result);
  if (!IsValid(pool)) SysMemFreeData(component, area.data());
  return pool;
}

Handle MemPoolCreateStatic(uint32_t block_size, size_t memory_size, void* memory,
                           ResultCode* result) {
  if (block_size > kLargestBlock) return Answer(kInvalidHandle, result, ERR_NO_MEMORY);
  const size_t needed = sizeof(MemPoolPCB) + (block_size != 0 ? Stride(block_size) : 0);
  return MakePool(AlignArea(memory, memory_size, needed), sizeof(MemPoolPCB),
                  RoundUp(block_size, kBlockSizeUnit), result);
}

ResultCode MemPoolExtendDynamic(Handle pool, const char* component, uint32_t count) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr) return ERR_INVALID_POOL;
  const Guard guard(LockOf(pcb->lock));
  if (pcb->chunks != nullptr && pcb->chunks->on_heap == 0) return ERR_INVALID_POOL;
  const ByteSpan area = AllocateArea(component, sizeof(MemPoolChunk), count, BlockSize(*pcb));
  return AddChunk(*pcb, area, /*on_heap=*/true);
}

ResultCode MemPoolExtendStatic(Handle pool, size_t memory_size, void* memory) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr || (pcb->block_size & kMadeOnHeap) != 0) return ERR_INVALID_POOL;
  const Guard guard(LockOf(pcb->lock));
  if (pcb->chunks != nullptr && pcb->chunks->on_heap != 0) return ERR_INVALID_POOL;
  const size_t needed = sizeof(MemPoolChunk) + Stride(BlockSize(*pcb));
  return AddChunk(*pcb, AlignArea(memory, memory_size, needed), /*on_heap=*/false);
}

ResultCode MemPoolDelete(Handle pool, const char* component) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr) return ERR_INVALID_POOL;
  const MemPoolPCB gone = std::exchange(*pcb, {.lock = kInvalidHandle});
  for (MemPoolChunk* next = gone.chunks; next != nullptr;) {
    MemPoolChunk* chunk = std::exchange(next, next->next);
    if (chunk->on_heap != 0) SysMemFreeData(component, chunk);
  }
  if ((gone.block_size & kMadeOnHeap) != 0) SysMemFreeData(component, pcb);
  return SysSemDelete(gone.lock);
}

MemPoolPCB* MemPoolGetPCB(Handle pool, ResultCode* result) {
  return Answer(static_cast<MemPoolPCB*>(pool), result, ERR_OK);
}

void* MemPoolGetBlock(Handle pool, ResultCode* result) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr) return Answer(nullptr, result, ERR_INVALID_POOL);
  const Guard guard(LockOf(pcb->lock));
  Header* header = pcb->free_blocks;
  if (header == nullptr) return Answer(nullptr, result, ERR_INVALID_POOL);
  pcb->free_blocks = header->next;
  *header = {.next = nullptr, .pool = pcb};
  return Answer(std::memset(DataOf(header), 0, BlockSize(*pcb)), result, ERR_OK);
}

void* MemPoolGetBlock2(Handle pool, int32_t, const char* component, ResultCode* result) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr) return Answer(nullptr, result, ERR_NO_MEMORY);
  // Held throughout, or another thread could take the block that was added for this one.
  const Guard guard(LockOf(pcb->lock));
  if (pcb->free_blocks == nullptr && MemPoolExtendDynamic(pool, component, 1) != ERR_OK) {
    return Answer(nullptr, result, ERR_NO_MEMORY);
  }
  return MemPoolGetBlock(pool, result);
}

ResultCode MemPoolPutBlock(void* block) {
  MemPoolPCB* pcb = OwnerOf(block);
  if (pcb == nullptr) return ERR_INVALID_POOL;
  const Guard guard(LockOf(pcb->lock));
  std::memset(block, kReturnedFill, BlockSize(*pcb));
  LinkAt(pcb->free_blocks, block);
  return ERR_OK;
}

ResultCode MemPoolAddUsedBlock(void* block) {
  return MemPoolAddUsedBlockToPool(block, OwnerOf(block));
}

ResultCode MemPoolAppendUsedBlock(void* block) {
  return MemPoolAppendUsedBlockToPool(block, OwnerOf(block));
}

ResultCode MemPoolInsertUsedBlock(void* predecessor, void* block) {
  MemPoolPCB* pcb = OwnerOf(block);
  if (pcb == nullptr || pcb != OwnerOf(predecessor) || block == predecessor) return ERR_PARAMETER;
  const Guard guard(LockOf(pcb->lock));
  LinkAt(HeaderOf(predecessor)->next, block);
  return ERR_OK;
}

ResultCode MemPoolRemoveUsedBlock(void* block) {
  MemPoolPCB* pcb = OwnerOf(block);
  return pcb != nullptr && Unlink(*pcb, block) ? ERR_OK : ERR_PARAMETER;
}

ResultCode MemPoolAddUsedBlockToPool(void* block, Handle pool) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr || !IsValid(block)) return ERR_PARAMETER;
  const Guard guard(LockOf(pcb->lock));
  LinkAt(pcb->used_blocks, block);
  return ERR_OK;
}

ResultCode MemPoolAppendUsedBlockToPool(void* block, Handle pool) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr || !IsValid(block)) return ERR_PARAMETER;
  const Guard guard(LockOf(pcb->lock));
  Header*& link = LinkTo(*pcb, block);
  // Linked a second time, it would cut the list short or close it to a ring.
  if (link != nullptr) return ERR_PARAMETER;
  LinkAt(link, block);
  return ERR_OK;
}

ResultCode MemPoolRemoveUsedBlockFromPool(void* block, Handle pool) {
  MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr || !IsValid(block)) return ERR_PARAMETER;
  Unlink(*pcb, block);
  return ERR_OK;
}

void* MemPoolFindBlock(Handle pool, size_t offset, size_t size, const void* data,
                       ResultCode* result) {
  const MemPoolPCB* pcb = PoolOf(pool);
  if (pcb == nullptr || data == nullptr) return Answer(nullptr, result, ERR_PARAMETER);
  const Guard guard(LockOf(pcb->lock));
  for (Header* header = pcb->used_blocks; header != nullptr; header = header->next) {
    if (Holds(DataOf(header), offset, size, data)) return Answer(DataOf(header), result, ERR_OK);
  }
  return Answer(nullptr, result, ERR_PARAMETER);
}

ResultCode MemPoolLock(Handle pool) {
  const MemPoolPCB* pcb = PoolOf(pool);
  return pcb != nullptr ? SysSemEnter(pcb->lock) : ERR_PARAMETER;
}

ResultCode MemPoolUnlock(Handle pool) {
  const MemPoolPCB* pcb = PoolOf(pool);
  return pcb != nullptr ? SysSemLeave(pcb->lock) : ERR_PARAMETER;
}

ResultCode MemPoolLockBlock(void* block) { return MemPoolLock(OwnerOf(block)); }

ResultCode MemPoolUnlockBlock(void* block) { return MemPoolUnlock(OwnerOf(block)); }

}  // namespace obrinda
