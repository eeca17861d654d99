#include "components/cmpchecksum/cmpchecksum.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "components/cm/component.h"
#include "support/bytes.h"

namespace obrinda {
namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr uint32_t kCrc32ReflectedPolynomial = 0xEDB88320;

// What the register's high byte adds to the rest while it is shifted out.
constexpr auto kCrc16Table = [] {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc << 1) ^ (crc & 0x8000 ? kCrc16Polynomial : 0);
    table[byte] = static_cast<uint16_t>(crc);
  }
  return table;
}();

constexpr auto kCrc32Table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? kCrc32ReflectedPolynomial : 0);
    table[byte] = crc;
  }
  return table;
}();

ByteView BytesOrNone(const void* data, uint32_t size) {
  return data != nullptr ? AsBytes(data, size) : ByteView();
}

constexpr uint32_t kWrapperVersion = 0x03030000;

// A controller program's 16-bit field is two bytes wide: a whole word stored there would overwrite
// what follows it. Only the CRC of an update has a field of its own width.
struct Crc16InitRecord {
  uint16_t result;
};
struct Crc16UpdateRecord {
  uint32_t crc;
  const void* data;
  Word size;
  uint16_t result;
};
struct Crc16FinishRecord {
  uint16_t crc;
  uint16_t result;
};
static_assert(sizeof(Crc16InitRecord) == 2 && sizeof(Crc16FinishRecord) == 4);
static_assert(offsetof(Crc16FinishRecord, result) == 2);
static_assert(sizeof(Word) != 4 || offsetof(Crc16UpdateRecord, result) == 12);

template <typename Record>
Record ReadRecord(const void* record) {
  Record fields;
  std::memcpy(&fields, record, sizeof fields);
  return fields;
}

Word StoreResult(void* field, uint16_t result) {
  std::memcpy(field, &result, sizeof result);
  return result;
}

Word Crc16InitForProgram(void* record) {
  return StoreResult(static_cast<char*>(record) + offsetof(Crc16InitRecord, result), CRC16Init());
}

Word Crc16UpdateForProgram(void* record) {
  const auto fields = ReadRecord<Crc16UpdateRecord>(record);
  const uint16_t crc = CRC16Update(static_cast<uint16_t>(fields.crc), fields.data,
                                   static_cast<uint32_t>(fields.size));
  return StoreResult(static_cast<char*>(record) + offsetof(Crc16UpdateRecord, result), crc);
}

Word Crc16FinishForProgram(void* record) {
  const auto fields = ReadRecord<Crc16FinishRecord>(record);
  return StoreResult(static_cast<char*>(record) + offsetof(Crc16FinishRecord, result),
                     CRC16Finish(fields.crc));
}

constexpr ApiEntry kApi[] = {
    RawWrapper<Crc16InitForProgram>("crc16init", 0xED70411E, kWrapperVersion),
    RawWrapper<Crc16UpdateForProgram>("crc16update", 0xA9951AFD, kWrapperVersion),
    RawWrapper<Crc16FinishForProgram>("crc16finish", 0x614D590C, kWrapperVersion),
    Wrapper<CRC32Init>("crc32init", 0x4847BC72, kWrapperVersion),
    Wrapper<CRC32Update>("crc32update", 0x832DED01, kWrapperVersion),
    Wrapper<CRC32Update2>("crc32update2", 0x3135AD44, kWrapperVersion),
    Wrapper<CRC32Finish>("crc32finish", 0x4BF5AEF0, kWrapperVersion),
    OBRINDA_FUNCTION(CRC16Init),
    OBRINDA_FUNCTION(CRC16Update),
    OBRINDA_FUNCTION(CRC16Finish),
    OBRINDA_FUNCTION(CRC32Init),
    OBRINDA_FUNCTION(CRC32Update),
    OBRINDA_FUNCTION(CRC32Finish),
    OBRINDA_FUNCTION(CRC32Update2),
    OBRINDA_FUNCTION(CRC32Finish2),
};
constexpr Component kCmpChecksum{.id = ComponentId::kCmpChecksum, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpChecksum__Entry(ComponentInitRecord* record) {
  return Attach<kCmpChecksum>(record);
}

uint16_t CRC16Init() { return 0xFFFF; }

uint16_t CRC16Update(uint16_t crc, const void* data, uint32_t size) {
  for (const uint8_t byte : BytesOrNone(data, size)) {
    crc = static_cast<uint16_t>(((crc << 8) | byte) ^ kCrc16Table[crc >> 8]);
  }
  return crc;
}

uint16_t CRC16Finish(uint16_t crc) {
  constexpr uint8_t kAugmentation[2] = {};
  return CRC16Update(crc, kAugmentation, sizeof kAugmentation);
}

uint32_t CRC32Init() { return 0xFFFFFFFF; }

uint32_t CRC32Update(uint32_t crc, const void* data, uint32_t size) {
  return CRC32Finish2(CRC32Update2(crc, data, size));
}

uint32_t CRC32Finish(uint32_t crc) { return crc; }

uint32_t CRC32Update2(uint32_t crc, const void* data, uint32_t size) {
  for (const uint8_t byte : BytesOrNone(data, size)) {
    crc = kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

uint32_t CRC32Finish2(uint32_t crc) { return ~crc; }

}  // namespace obrinda
