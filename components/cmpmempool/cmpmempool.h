// Pools of fixed-size blocks, each with a free list, a list of the blocks in use and a lock of its
// own. They need no started runtime. The library's own code uses them through Pool<T>.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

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
ResultCode MemPoolDelete(Handle pool, const char* component);

void* MemPoolGetBlock(Handle pool, ResultCode* result);
// Extends an empty pool by one block from the heap.
void* MemPoolGetBlock2(Handle pool, int32_t unused, const char* component, ResultCode* result);
ResultCode MemPoolPutBlock(void* block);

ResultCode MemPoolAddUsedBlock(void* block);
ResultCode MemPoolAppendUsedBlock(void* block);
ResultCode MemPoolRemoveUsedBlock(void* block);

}  // namespace obrinda
