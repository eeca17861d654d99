// The 32-bit words of an area that several processes map. Named areas, events and locks are the
// operating system's to the stand-ins, and the only thing that they take from the platform layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace obrinda::peers {

inline std::atomic_ref<uint32_t> WordAt(std::span<uint8_t> area, size_t offset) {
  return std::atomic_ref(*reinterpret_cast<uint32_t*>(area.subspan(offset, 4).data()));
}

}  // namespace obrinda::peers
