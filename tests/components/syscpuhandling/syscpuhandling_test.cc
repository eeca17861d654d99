#include "components/syscpuhandling/syscpuhandling.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/sysmem/sysmem.h"

namespace obrinda {
namespace {

TEST(SysCpu, ABitChangesForExactlyOneCaller) {
  uint8_t bytes[2] = {};
  EXPECT_EQ(SysCpuTestAndSet(bytes, 10), ERR_OK);
  EXPECT_EQ(SysCpuTestAndSet(bytes, 10), ERR_FAILED);
  EXPECT_EQ(bytes[1], 4);
  EXPECT_EQ(SysCpuTestAndReset(bytes, 10), ERR_OK);
  EXPECT_EQ(SysCpuTestAndReset(bytes, 10), ERR_FAILED);
  EXPECT_EQ(SysCpuTestAndSet(nullptr, 0), ERR_PARAMETER);

  constexpr int kBits = 80'000;
  std::vector<uint8_t> bits(kBits / 8);
  std::atomic<int> won = 0;
  std::vector<std::jthread> threads(4);
  for (auto& thread : threads) {
    thread = std::jthread([&] {
      for (int bit = 0; bit < kBits; ++bit) won += SysCpuTestAndSet(bits.data(), bit) == ERR_OK;
    });
  }
  threads.clear();
  EXPECT_EQ(won, kBits);
}

TEST(SysCpu, RunsFreshCodeThatLeavesItsOutputInTheParameterBlock) {
  // Each stores 5 in the block's second 32-bit word, and returns.
#if defined(__arm__)
  const uint32_t program[] = {0xE3A01005, 0xE58D1004, 0xE12FFF1E};  // Through the stack pointer.
#elif defined(__aarch64__)
  const uint32_t program[] = {0x528000A1, 0xB9000401, 0xD65F03C0};
#else
  const uint8_t program[] = {0xC7, 0x47, 0x04, 0x05, 0x00, 0x00, 0x00, 0xC3};
#endif
  void* code = SysMemAllocCode("Test", sizeof program, nullptr);
  std::memcpy(code, program, sizeof program);
  Handle process = nullptr;
  SysCpuGetCurrentProcess(&process);
  EXPECT_EQ(SysCpuFlushInstructionCache(process, code, sizeof program), ERR_OK);

  for (const uint32_t words : {2, 3}) {
    std::vector<uint32_t> block(words, 9);
    EXPECT_EQ(
        SysCpuCallIecFuncWithParams(reinterpret_cast<ApiFunction>(code), block.data(), words * 4),
        ERR_OK);
    EXPECT_EQ(block[0], 9u);
    EXPECT_EQ(block[1], 5u);
  }
  SysMemFreeCode("Test", code);
  EXPECT_EQ(SysCpuFlushInstructionCache(process, code, sizeof program), ERR_FAILED);
}

TEST(SysCpu, WalksACallStackUntilItCannotBeRead) {
  int caller = 0;
  int instance = 0;
  void* unreadable = reinterpret_cast<void*>(Word{8});
  void* outer[] = {unreadable, &caller, nullptr};
  void* inner[] = {outer, &caller, &instance};
  void* frame = inner;
  void* found = nullptr;
  EXPECT_EQ(SysCpuGetInstancePointer(&frame, &found), ERR_OK);
  EXPECT_EQ(found, &instance);
  EXPECT_EQ(SysCpuGetCallstackEntry2(0, &frame, &found), ERR_NOT_IMPLEMENTED);

  const struct {
    ResultCode result;
    void *frame, *found;
  } steps[] = {{ERR_OK, outer, &caller},
               {ERR_OK, unreadable, &caller},
               {ERR_FAILED, nullptr, &caller},
               {ERR_PARAMETER, nullptr, nullptr}};
  for (const auto& step : steps) {
    EXPECT_EQ(SysCpuGetCallstackEntry2(1, &frame, &found), step.result);
    EXPECT_EQ(frame, step.frame);
    EXPECT_EQ(found, step.found);
  }
  inner[1] = unreadable;
  frame = inner;
  EXPECT_EQ(SysCpuGetCallstackEntry(&frame, &found), ERR_FAILED);
}

TEST(SysCpu, ABreakpointBranchesForwardOrBackToTheTrampoline) {
  uint32_t memory[16] = {};
  for (const auto& [breakpoint, branch] : {std::pair(0, 0xEB000006), {12, 0xEBFFFFFA}}) {
    uint32_t code = 0;
    int32_t size = 0;
    EXPECT_EQ(SysCpuGetBreakpointCode(&memory[8], &memory[breakpoint], &code, &size), ERR_OK);
    EXPECT_EQ(code, branch);
    EXPECT_EQ(size, 4);
  }
  EXPECT_EQ(memory[8], 0xE59FF000);
  EXPECT_NE(memory[10], 0u);
}

}  // namespace
}  // namespace obrinda
