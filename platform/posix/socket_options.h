// Socket options between the form that controller programs use and this system's.
#pragma once

#include <cstdint>

#include "support/bytes.h"

namespace obrinda::platform {

// Both answer false with errno set.
bool SetNativeOption(int descriptor, int32_t level, int32_t option, ByteView value);
bool GetNativeOption(int descriptor, int32_t level, int32_t option, ByteSpan* value);

}  // namespace obrinda::platform
