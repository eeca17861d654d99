// Pools of fixed-size blocks, each with a free list, a list of the blocks in use and a lock of its
// own. They need no started runtime. The library's own code uses them through Pool<T>.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Blocks are aligned for pointers; those on the heap whose size is a multiple of this, for this.
inline constexpr size_t kHeapBlockAlignment = 8;

// Stands in front of every block's data.
struct MemPoolBlockHeader {
  MemPoolBlockHeader* next;
  Handle pool;
};

// What a pool handle points to.
struct MemPoolPCB {
  Word block_size;  // Bit 31 is set when this record came from the heap.
  Handle lock;
  struct MemPoolChunk* chunks;
  MemPoolBlockHeader* free_blocks;
  MemPoolBlockHeader* used_blocks;
};

Handle MemPoolCreateDynamic(const char* component, uint32_t count, uint32_t block_size,
                            ResultCode* result);
// Lies in the caller's memory. With block size 0 it may be a bare list head, without any block.
Handle MemPoolCreateStatic(uint32_t block_size, size_t memory_size, void* memory,
                           ResultCode* result);
// A pool grows from the heap or from the caller's memory, never both; one that was made on the heap
// only from there. Else ERR_INVALID_POOL.
ResultCode MemPoolExtendDynamic(Handle pool, const char* component, uint32_t count);
ResultCode MemPoolExtendStatic(Handle pool, size_t memory_size, void* memory);
ResultCode MemPoolDelete(Handle pool, const char* component);
MemPoolPCB* MemPoolGetPCB(Handle pool, ResultCode* result);

// The block is zeroed. An empty pool gives ERR_INVALID_POOL.
void* MemPoolGetBlock(Handle pool, ResultCode* result);
// Extends an empty pool by one block from the heap.
void* MemPoolGetBlock2(Handle pool, int32_t unused, const char* component, ResultCode* result);
// The block must be on no used list.
ResultCode MemPoolPutBlock(void* block);

// On the used list of the block's own pool: at its head, at its tail, after another, off it.
ResultCode MemPoolAddUsedBlock(void* block);
ResultCode MemPoolAppendUsedBlock(void* block);
ResultCode MemPoolInsertUsedBlock(void* predecessor, void* block);
ResultCode MemPoolRemoveUsedBlock(void* block);

// On the used list of any pool. Removing a block that is not there is no failure.
ResultCode MemPoolAddUsedBlockToPool(void* block, Handle pool);
ResultCode MemPoolAppendUsedBlockToPool(void* block, Handle pool);
ResultCode MemPoolRemoveUsedBlockFromPool(void* block, Handle pool);

// The first used block that holds `data` at `offset`; else null with ERR_PARAMETER.
void* MemPoolFindBlock(Handle pool, size_t offset, size_t size, const void* data,
                       ResultCode* result);

// The lock is recursive, and is held by whoever walks the used list.
ResultCode MemPoolLock(Handle pool);
ResultCode MemPoolUnlock(Handle pool);
ResultCode MemPoolLockBlock(void* block);
ResultCode MemPoolUnlockBlock(void* block);

}  // namespace obrinda
