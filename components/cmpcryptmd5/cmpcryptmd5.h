// MD5 digests (RFC 1321) as text. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// 32 digits and the terminator.
inline constexpr int32_t kMd5TextSize = 33;

// In lower-case hexadecimal. ERR_BUFFER_SIZE when the text was cut.
ResultCode CryptMD5Calculate(const void* data, uint32_t length, char* buffer, int32_t size);

}  // namespace obrinda
