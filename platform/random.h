// The system's source of bytes that nobody can foretell.
#pragma once

#include "support/bytes.h"

namespace obrinda::platform {

// False when the system has none to give. Never waits for the source to fill.
[[nodiscard]] bool FillWithRandomBytes(ByteSpan bytes);

}  // namespace obrinda::platform
