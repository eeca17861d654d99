#include "components/cmpchecksum/cmpchecksum.h"

#include <array>
#include <cstring>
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
  const Word head = test::CallWrapper("crc32update2", test::CallWrapper("crc32init"), kDigits, 4);
  const Word crc32 = test::CallWrapper("crc32update", head, kDigits + 4, 5);
  EXPECT_EQ(test::CallWrapper("crc32finish", crc32), 0xCBF43926);
}

// A record as a controller program lays it out, in a buffer that shows any byte written past it.
struct ProgramRecord {
  alignas(Word) std::array<uint8_t, 64> bytes;

  ProgramRecord() { bytes.fill(0xEE); }
  template <typename T>
  void Put(size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
  uint16_t U16(size_t offset) const {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  Word Call(const char* name) { return test::Lookup<Word(void*)>(name)(bytes.data()); }
};

TEST(Checksum, StoresTheSixteenBitResultsOfProgramsInTwoBytes) {
  test::ScopedRuntime runtime;
  constexpr size_t kWordSize = sizeof(Word);
  const uint16_t head = CRC16Update(CRC16Init(), kDigits, 4);
  const uint16_t whole = CRC16Update(CRC16Init(), kDigits, 9);
  struct Case {
    const char* name;
    void (*fill)(ProgramRecord&, uint16_t head, uint16_t whole);
    size_t result_offset;
    uint16_t expected;
  };
  const Case cases[] = {
      {"crc16init", [](ProgramRecord&, uint16_t, uint16_t) {}, 0, 0xFFFF},
      {"crc16update",
       [](ProgramRecord& record, uint16_t head, uint16_t) {
         // What lies above the 16 bits in the field is not part of the sum.
         record.Put<uint32_t>(0, 0xABCD0000U | head);
         record.Put<const void*>(kWordSize, kDigits + 4);
         record.Put<Word>(2 * kWordSize, 5);
       },
       3 * kWordSize, whole},
      {"crc16finish",
       [](ProgramRecord& record, uint16_t, uint16_t whole) { record.Put<uint16_t>(0, whole); }, 2,
       0xE5CC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRecord record;
    c.fill(record, head, whole);
    EXPECT_EQ(record.Call(c.name), c.expected);
    EXPECT_EQ(record.U16(c.result_offset), c.expected);
    EXPECT_EQ(record.U16(c.result_offset + 2), 0xEEEE) << "written past the field";
  }
}

}  // namespace
}  // namespace obrinda
