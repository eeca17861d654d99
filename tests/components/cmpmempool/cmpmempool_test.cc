#include "components/cmpmempool/cmpmempool.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/cmpmempool/pool.h"

namespace obrinda {
namespace {

constexpr char kTag[] = "Test";
constexpr size_t kHead = sizeof(MemPoolPCB);
// A header, and data of up to a word.
constexpr size_t kSmallBlock = 3 * sizeof(Word);

char* Take(Handle pool, char mark) {
  auto* block = static_cast<char*>(MemPoolGetBlock2(pool, 0, kTag, nullptr));
  block[1] = mark;
  return block;
}

std::string UsedMarks(Handle pool) {
  std::string marks;
  for (auto* used = MemPoolGetPCB(pool, nullptr)->used_blocks; used != nullptr; used = used->next) {
    marks += reinterpret_cast<char*>(used + 1)[1];
  }
  return marks;
}

int TakeAll(Handle pool) {
  int count = 0;
  ResultCode result = ERR_OK;
  while (MemPoolGetBlock(pool, &result) != nullptr) ++count;
  EXPECT_EQ(result, ERR_INVALID_POOL);
  return count;
}

TEST(MemPool, AStaticOneHoldsAsManyBlocksAsFitAfterAligning) {
  constexpr int kRefused = -1;
  const struct {
    uint32_t block_size;
    size_t offset, size;
    int blocks;
  } cases[] = {{0, 0, kHead, 0},
               {0, 0, kHead - 1, kRefused},
               {4, 0, kHead + kSmallBlock, 1},
               {4, 0, kHead + kSmallBlock - 1, kRefused},
               {4, 1, kHead + kSmallBlock, kRefused},
               {4, 1, kHead + 3 * kSmallBlock, 2},
               {0xFFFFFFFF, 0, 200, kRefused}};
  for (const auto& [block_size, offset, size, blocks] : cases) {
    std::vector<uint8_t> memory(offset + size);
    ResultCode result = ERR_FAILED;
    const Handle pool = MemPoolCreateStatic(block_size, size, &memory[offset], &result);
    EXPECT_EQ(result, blocks == kRefused ? ERR_NO_MEMORY : ERR_OK);
    EXPECT_EQ(pool == kInvalidHandle ? kRefused : TakeAll(pool), blocks);
    MemPoolDelete(pool, kTag);
    EXPECT_EQ(MemPoolDelete(pool, kTag), ERR_INVALID_POOL);
  }
}

TEST(MemPool, GrowsFromTheHeapOrFromTheCallersMemoryButNotBoth) {
  Word first[8];
  Word chunk[8];
  Handle pool = MemPoolCreateStatic(4, sizeof first, first, nullptr);
  EXPECT_EQ(MemPoolExtendStatic(pool, 4 * sizeof(Word), chunk), ERR_NO_MEMORY);
  EXPECT_EQ(MemPoolExtendStatic(pool, sizeof chunk, chunk), ERR_OK);
  EXPECT_EQ(MemPoolExtendDynamic(pool, kTag, 1), ERR_INVALID_POOL);
  EXPECT_EQ(TakeAll(pool), 3);
  ResultCode result = ERR_OK;
  EXPECT_EQ(MemPoolGetBlock2(pool, 0, kTag, &result), nullptr);
  EXPECT_EQ(result, ERR_NO_MEMORY);
  MemPoolDelete(pool, kTag);

  pool = MemPoolCreateStatic(4, sizeof first, first, nullptr);
  EXPECT_EQ(MemPoolExtendDynamic(pool, kTag, 4), ERR_OK);
  EXPECT_EQ(MemPoolExtendStatic(pool, sizeof chunk, chunk), ERR_INVALID_POOL);
  EXPECT_EQ(TakeAll(pool), 5);
  EXPECT_NE(MemPoolGetBlock2(pool, 0, kTag, nullptr), nullptr);
  MemPoolDelete(pool, kTag);

  pool = MemPoolCreateDynamic(kTag, 2, 4, nullptr);
  EXPECT_EQ(MemPoolExtendStatic(pool, sizeof chunk, chunk), ERR_INVALID_POOL);
  EXPECT_EQ(TakeAll(pool), 2);
  MemPoolDelete(pool, kTag);
  EXPECT_EQ(MemPoolCreateDynamic(kTag, 0xFFFFFFFF, 0x7FFFFFFC, nullptr), kInvalidHandle);
}

TEST(MemPool, FillsAReturnedBlockAndClearsItForTheNextUser) {
  const Handle pool = MemPoolCreateDynamic(kTag, 2, 5, nullptr);
  EXPECT_EQ(MemPoolGetPCB(pool, nullptr)->block_size, 0x80000008u);
  char* block = Take(pool, 'a');
  EXPECT_EQ(MemPoolPutBlock(block), ERR_OK);
  EXPECT_EQ(std::string(block, 8), std::string(8, '\xAA'));
  EXPECT_EQ(MemPoolGetBlock(pool, nullptr), block);
  EXPECT_EQ(std::string(block, 8), std::string(8, '\0'));
  EXPECT_EQ(MemPoolPutBlock(nullptr), ERR_INVALID_POOL);
  MemPoolDelete(pool, kTag);
}

TEST(MemPool, KeepsAndSearchesListsOfUsedBlocks) {
  const Handle pool = MemPoolCreateDynamic(kTag, 1, 4, nullptr);
  const Handle other = MemPoolCreateDynamic(kTag, 0, 64, nullptr);
  char* a = Take(pool, 'a');
  char* b = Take(pool, 'b');
  char* second_a = Take(pool, 'a');
  MemPoolAppendUsedBlock(b);
  MemPoolAddUsedBlock(a);
  MemPoolAppendUsedBlock(second_a);
  MemPoolInsertUsedBlock(b, Take(pool, 'c'));
  EXPECT_EQ(MemPoolInsertUsedBlock(b, Take(other, 'x')), ERR_PARAMETER);
  EXPECT_EQ(MemPoolAppendUsedBlock(b), ERR_PARAMETER);
  EXPECT_EQ(UsedMarks(pool), "abca");

  ResultCode result = ERR_OK;
  EXPECT_EQ(MemPoolFindBlock(pool, 1, 1, "a", nullptr), a);
  EXPECT_EQ(MemPoolFindBlock(pool, 0, 1, "a", &result), nullptr);
  EXPECT_EQ(result, ERR_PARAMETER);
  EXPECT_EQ(MemPoolFindBlock(pool, 60, 1, "", nullptr), nullptr);

  EXPECT_EQ(MemPoolRemoveUsedBlock(a), ERR_OK);
  EXPECT_EQ(MemPoolRemoveUsedBlock(a), ERR_PARAMETER);
  EXPECT_EQ(MemPoolRemoveUsedBlockFromPool(a, pool), ERR_OK);
  EXPECT_EQ(MemPoolRemoveUsedBlockFromPool(b, pool), ERR_OK);
  MemPoolAddUsedBlockToPool(a, other);
  MemPoolAppendUsedBlockToPool(b, other);
  EXPECT_EQ(UsedMarks(pool), "ca");
  EXPECT_EQ(UsedMarks(other), "ab");
  MemPoolDelete(other, kTag);
  MemPoolDelete(pool, kTag);
}

TEST(Pool, ServesManyThreadsAndDestroysWhatIsLeft) {
  const auto token = std::make_shared<int>();
  {
    Pool<std::shared_ptr<int>> pool(kTag, 1);
    std::vector<std::jthread> threads(4);
    for (auto& thread : threads) {
      thread = std::jthread([&] {
        for (int i = 0; i < 100; ++i) {
          auto* passing = pool.Prepend(token);
          EXPECT_NE(pool.Append(token), nullptr);
          EXPECT_EQ(pool.FromHandle(passing), passing);
          pool.Erase(passing);
        }
      });
    }
    threads.clear();
    EXPECT_EQ(std::distance(pool.begin(), pool.end()), 400);
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace obrinda
