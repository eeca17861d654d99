// Catching the processor faults of one thread. The faults of all others stay the host's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "support/scope.h"

namespace obrinda::platform {

struct ProcessorContext {
  uintptr_t program_counter;
  uintptr_t base_pointer;
  uintptr_t stack_pointer;
};

// Handlers may be given these numbers as they are, so they are fixed.
enum FaultCode : uint32_t {
  kFaultMisalignment = 0x80000002,
  kFaultAccess = 0xC0000005,
  kFaultIllegalInstruction = 0xC000001D,
  kFaultNotContinuable = 0xC0000025,
  kFaultArrayBounds = 0xC000008C,
  kFaultFloatDenormal = 0xC000008D,
  kFaultFloatDivision = 0xC000008E,
  kFaultFloatInexact = 0xC000008F,
  kFaultFloatInvalid = 0xC0000090,
  kFaultFloatOverflow = 0xC0000091,
  kFaultFloatStack = 0xC0000092,
  kFaultFloatUnderflow = 0xC0000093,
  kFaultIntegerDivision = 0xC0000094,
  kFaultIntegerOverflow = 0xC0000095,
  kFaultPrivilegedInstruction = 0xC0000096,
};

struct Fault {
  FaultCode code;
  ProcessorContext context;
};

// While any trap exists, the library's fault handlers stand in front of the host's.
class FaultTrap : Pinned {
 public:
  // Throws std::bad_alloc.
  FaultTrap();
  ~FaultTrap();

  // Empty when the body returned. A fault abandons the body where it stands: no destructor of its
  // frames runs, and the locks that it held stay with the calling thread.
  std::optional<Fault> Run(const std::function<void()>& body) const;
};

}  // namespace obrinda::platform
