// From the system's priorities, in eight classes of 32, to those of the platform.
#pragma once

#include <cstdint>

namespace obrinda {

// By the settings, or else by the built-in mapping.
uint32_t PlatformPriority(uint32_t priority);

}  // namespace obrinda
