// Makes sure, before anything goes on a wire, that numbers are stored lowest byte first.
#include <array>

#include "components/cm/lifecycle.h"
#include "components/cm/messages.h"
#include "support/byte_order.h"

namespace obrinda {
namespace {

constexpr char kName[] = "RtsBasicChecks";

// Stores the value and compares its bytes with the expected ones, lowest first: 0xD372 has to give
// 0x72, 0xD3. A mismatch is logged with the bytes that were found.
template <typename T>
bool Check(const char* swap, cm::InfoId info_id, T value, std::array<uint8_t, sizeof(T)> expected) {
  std::array<uint8_t, sizeof(T)> bytes{};
  Store(bytes.data(), value);
  if (bytes == expected) return true;
  if constexpr (sizeof(T) == 2) {
    cm::LogError(info_id, "%s: %s failed with values {%x, %x} \n", kName, swap, bytes[0], bytes[1]);
  } else {
    cm::LogError(info_id, "%s: %s failed with values {%x, %x, %x, %x} \n", kName, swap, bytes[0],
                 bytes[1], bytes[2], bytes[3]);
  }
  return false;
}

bool RtsBasicChecks() {
  constexpr uint32_t kLong = 0xD3725A86;
  constexpr std::array<uint8_t, 4> kLongBytes{0x86, 0x5A, 0x72, 0xD3};
  bool passed = Check<uint16_t>("SWAP16u", cm::kSwap16UnsignedFailed, 0xD372, {0x72, 0xD3});
  // &= does not stop at a failure, so every swap that fails gets its own log entry.
  passed &= Check<int16_t>("SWAP16s", cm::kSwap16SignedFailed, 0x5372, {0x72, 0x53});
  passed &= Check("SWAP32u", cm::kSwap32UnsignedFailed, kLong, kLongBytes);
  // The cast makes the number negative but leaves its bits alone, so the same four bytes are
  // expected.
  passed &= Check("SWAP32s", cm::kSwap32SignedFailed, static_cast<int32_t>(kLong), kLongBytes);
  return passed;
}

}  // namespace

// 1 when all four checks pass, otherwise 0; this is not a ResultCode.
int32_t CMBasicChecks() { return RtsBasicChecks(); }

}  // namespace obrinda
