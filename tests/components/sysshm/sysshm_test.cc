#include "components/sysshm/sysshm.h"

#include <thread>

#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

class SharedMemory : public testing::Test {
 protected:
  Handle Create(const char* name, uint32_t size) {
    return SysSharedMemoryCreate(name, nullptr, &(size_ = size), &result_);
  }
  Handle Open(const char* name, uint32_t size) {
    return SysSharedMemoryOpen(name, nullptr, &(size_ = size), &result_);
  }

  test::ScopedRuntime runtime_;
  uint32_t size_ = 0;
  ResultCode result_ = -1;
};

TEST_F(SharedMemory, AnAreaIsMappedOnceAndCounted) {
  EXPECT_EQ(Open("a", 100), kInvalidHandle);
  EXPECT_EQ(result_, ERR_NO_MEMORY);
  const Handle area = Create("a", 100);
  EXPECT_EQ(result_, ERR_OK);
  EXPECT_EQ(Create("a", 100), area);
  EXPECT_EQ(result_, ERR_DUPLICATE);
  EXPECT_EQ(Open("a", 0), area);
  EXPECT_EQ(size_, 100u);
  EXPECT_EQ(Open("a", 7), kInvalidHandle);
  EXPECT_EQ(result_, ERR_BUFFER_SIZE);
  EXPECT_EQ(size_, 100u);
  EXPECT_EQ(SysSharedMemoryCreate("b", &size_, &size_, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_PARAMETER);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(SysSharedMemoryClose(area), ERR_OK);
  EXPECT_EQ(SysSharedMemoryClose(area), ERR_PARAMETER);
  EXPECT_EQ(Open("a", 100), kInvalidHandle);
  EXPECT_NE(test::CallWrapper("syssharedmemoryopen", "a", Word{0}, &size_, &result_), ~Word{0});
}

TEST_F(SharedMemory, AnotherMappingSeesTheBytesAndNothingBeyondIsTouched) {
  const auto other = platform::SharedArea::Create("../a", 8);
  EXPECT_EQ(Create("../a", 9), kInvalidHandle);
  EXPECT_EQ(result_, ERR_NO_OBJECT);
  const Handle area = Create("../a", 8);
  EXPECT_EQ(result_, ERR_DUPLICATE);

  EXPECT_EQ(SysSharedMemoryWrite(area, 0, "abcd", 4, nullptr), 4u);
  EXPECT_EQ(SysSharedMemoryWriteByte(area, 4, "efgh", 4, nullptr), 4u);
  EXPECT_EQ(SysSharedMemoryWrite(area, 5, "wxyz", 4, &result_), 0u);
  EXPECT_EQ(result_, ERR_PARAMETER);
  EXPECT_EQ(AsText(other->bytes()), "abcdefgh");

  char text[4] = {};
  EXPECT_EQ(SysSharedMemoryReadByte(area, 5, text, 3, nullptr), 3u);
  EXPECT_EQ(SysSharedMemoryRead(area, 0xFFFFFFFF, text, 2, nullptr), 0u);
  EXPECT_STREQ(text, "fgh");
}

TEST_F(SharedMemory, ThreadsOpenAndCloseAtOnce) {
  std::vector<std::jthread> threads;
  for (const char* name : {"a", "a", "b", "b"}) {
    threads.emplace_back([name] {
      for (uint32_t i = 0, size = 64; i < 100; ++i) {
        EXPECT_EQ(SysSharedMemoryClose(SysSharedMemoryCreate(name, nullptr, &size, nullptr)),
                  ERR_OK);
      }
    });
  }
}

}  // namespace
}  // namespace obrinda
