#include "components/cmpchecksum/cmpchecksum.h"

#include <array>
#include <numeric>

#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

constexpr char kDigits[] = "123456789";

TEST(Checksum, GivesTheCheckValuesHoweverTheDataIsSplit) {
  for (uint32_t first = 0; first <= 9; ++first) {
    const uint16_t crc16 = CRC16Update(CRC16Init(), kDigits, first);
    EXPECT_EQ(CRC16Finish(CRC16Update(crc16, kDigits + first, 9 - first)), 0xE5CC);
    const uint32_t crc32 = CRC32Update2(CRC32Init(), kDigits, first);
    EXPECT_EQ(CRC32Finish2(CRC32Update2(crc32, kDigits + first, 9 - first)), 0xCBF43926);
  }
  EXPECT_EQ(CRC32Finish(CRC32Update(CRC32Init(), kDigits, 9)), 0xCBF43926);
  EXPECT_EQ(CRC16Finish(CRC16Init()), 0x1D0F);
}

TEST(Checksum, TakesEveryByteValueAsUnsigned) {
  std::array<uint8_t, 256> bytes{};
  std::iota(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(CRC16Finish(CRC16Update(CRC16Init(), bytes.data(), bytes.size())), 0x3C8E);
  EXPECT_EQ(CRC32Update(CRC32Init(), bytes.data(), bytes.size()), 0x29058C73U);
}

TEST(Checksum, ServesControllerPrograms) {
  test::ScopedRuntime runtime;
  // What lies above the 16 bits in the field is not part of the sum.
  const Word start = test::CallWrapper("crc16init") | 0xABCD0000;
  const Word crc16 = test::CallWrapper("crc16update", start, kDigits, 9);
  EXPECT_EQ(test::CallWrapper("crc16finish", crc16), 0xE5CCU);

  const Word head = test::CallWrapper("crc32update2", test::CallWrapper("crc32init"), kDigits, 4);
  const Word crc32 = test::CallWrapper("crc32update", head, kDigits + 4, 5);
  EXPECT_EQ(test::CallWrapper("crc32finish", crc32), 0xCBF43926);
}

}  // namespace
}  // namespace obrinda
