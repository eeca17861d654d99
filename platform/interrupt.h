// A hardware interrupt that a thread can wait for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "support/scope.h"

namespace obrinda::platform {

// The system's number for the interrupt of that hardware number.
std::optional<uint32_t> SystemInterruptOf(uint32_t hardware_number);

// Enabled for as long as it lives.
class Interrupt : Pinned {
 public:
  // Interrupt n is the device uio<n>, or the one that OBRINDA_IRQn names. Null when refused.
  static std::unique_ptr<Interrupt> Open(uint32_t number);
  virtual ~Interrupt() = default;

  // False when the device failed, and from Cancel on.
  virtual bool Wait() = 0;
  // Lets it fire again.
  virtual void Acknowledge() = 0;
  // From any thread.
  virtual void Cancel() = 0;
};

}  // namespace obrinda::platform
