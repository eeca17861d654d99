/*
 * Checks allocation, pointer validation, byte swapping and the memory functions that controller
 * programs call. Blocks are followed from allocation through resizing to release, including
 * requests that cannot be met. Pointer checks run against pages whose protection the test sets
 * itself, and the swap and copy tests compare the bytes before and after.
 */
#include "components/sysmem/sysmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::CallWrapper;
using test::Hex;

constexpr char kTag[] = "Test";

TEST(SysMem, BlocksComeZeroedAndSurviveAResizeThatFails) {
  ResultCode result = ERR_PENDING;
  // ERR_PENDING serves as a marker: a request for 0 bytes returns null and leaves the result
  // untouched.
  EXPECT_EQ(SysMemAllocData(kTag, 0, &result), nullptr);
  EXPECT_EQ(result, ERR_PENDING);
  EXPECT_EQ(SysMemAllocData(kTag, SIZE_MAX, &result), nullptr);
  EXPECT_EQ(result, ERR_NO_MEMORY);

  auto* block = static_cast<char*>(SysMemAllocData(kTag, 64, &result));
  EXPECT_EQ(result, ERR_OK);
  EXPECT_EQ(std::string(block, 64), std::string(64, '\0'));
  block[0] = 'x';
  // The answer is not stored in block, because the old block stays valid when a resize fails and
  // is still needed below.
  EXPECT_EQ(SysMemReallocData(kTag, block, SIZE_MAX, &result), nullptr);
  EXPECT_EQ(result, ERR_NO_MEMORY);
  block = static_cast<char*>(SysMemReallocData(kTag, block, 100'000, nullptr));
  EXPECT_STREQ(block, "x");
  // A resize to 0 still returns a block that has to be freed.
  EXPECT_EQ(SysMemFreeData(kTag, SysMemReallocData(kTag, block, 0, nullptr)), ERR_OK);
  // Null is refused here, whereas the C function realloc would allocate a new block.
  EXPECT_EQ(SysMemReallocData(kTag, nullptr, 8, nullptr), nullptr);
  EXPECT_EQ(SysMemFreeData(kTag, nullptr), ERR_PARAMETER);
}

TEST(SysMem, TellsWhichRangesMayBeReadOrWritten) {
  const size_t page = sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<char*>(SysMemAllocCode(kTag, 3 * page, nullptr));
  pages[0] = 'x';
  ASSERT_EQ(mprotect(pages + page, page, PROT_READ), 0);
  ASSERT_EQ(mprotect(pages + 2 * page, page, PROT_NONE), 0);
  // The pages are writable, read-only and closed, in that order. From pages + 1, page - 1 bytes
  // end with the first page, while page bytes reach one byte into the second and may only be read.
  // SIZE_MAX would run past the end of the address space. A size of 0 passes even on the closed
  // page, but not with a null address.
  const struct {
    const char* address;
    size_t size;
    bool readable, writable;
  } cases[] = {{pages + 1, page - 1, true, true},   {pages + 1, page, true, false},
               {pages, 2 * page + 1, false, false}, {pages, SIZE_MAX, false, false},
               {pages + 2 * page, 0, true, true},   {nullptr, 0, false, false}};
  for (const auto& [address, size, readable, writable] : cases) {
    EXPECT_EQ(SysMemIsValidPointer(address, size, 0), readable ? ERR_OK : ERR_FAILED) << size;
    EXPECT_EQ(SysMemIsValidPointer(address, size, 1), writable ? ERR_OK : ERR_FAILED) << size;
  }
  // The check for writing must not change the memory it examines.
  EXPECT_EQ(pages[0], 'x');
  EXPECT_EQ(SysMemFreeCode(kTag, pages), ERR_OK);
  EXPECT_EQ(SysMemIsValidPointer(pages, 1, 0), ERR_FAILED);
}

TEST(SysMem, ForceSwapReversesItemsOfTwoFourOrEightBytes) {
  constexpr char kBefore[] = "0102030405060708";
  // The answer is size times count in bytes, so 2 * 3 = 6 leaves the last two bytes alone. A
  // product that does not fit 32 bits, such as 8 * INT32_MAX, and sizes other than 2, 4 and 8 give
  // -1 and change nothing.
  const struct {
    int32_t size, count, answer;
    const char* after;
  } cases[] = {{2, 3, 6, "0201040306050708"}, {4, 2, 8, "0403020108070605"},
               {8, 1, 8, "0807060504030201"}, {4, 0, 0, kBefore},
               {3, 1, -1, kBefore},           {6, 1, -1, kBefore},
               {0, 1, -1, kBefore},           {8, INT32_MAX, -1, kBefore}};
  for (const auto& [size, count, answer, after] : cases) {
    auto bytes = Hex(kBefore);
    // Has to leave the bytes as they are; if it swapped them, the next call would swap them back.
    EXPECT_EQ(SysMemSwap(bytes.data(), size, count), 0);
    EXPECT_EQ(SysMemForceSwap(bytes.data(), size, count), answer);
    EXPECT_EQ(bytes, Hex(after));
  }
  EXPECT_EQ(SysMemForceSwap(nullptr, 2, 1), -1);
}

TEST(SysMem, ControllerProgramsCopyFillAndCompare) {
  const test::ScopedRuntime runtime;
  std::string text = "abcdef";
  const auto start = reinterpret_cast<Word>(text.data());
  // Source and target overlap. The text must become aabcef; copying upwards byte by byte would
  // smear the first letter into aaaaef.
  EXPECT_EQ(CallWrapper("sysmemmove", start + 1, start, 3), start + 1);
  EXPECT_EQ(CallWrapper("sysmemcpy", start + 4, "X", 1), start + 4);
  EXPECT_EQ(CallWrapper("sysmemset", start, '-', 1), start);
  EXPECT_EQ(text, "-abcXf");
  // A wrapper returns an unsigned Word, so the sign appears only after the cast.
  EXPECT_EQ(static_cast<int32_t>(CallWrapper("sysmemcmp", "aa", "az", 2)), -1);
  EXPECT_EQ(CallWrapper("sysmemcmp", "aa", "az", 1), 0u);
}

}  // namespace
}  // namespace obrinda
