// Events and locks that processes find by name. Each exists for as long as a living process has it
// open. Any bytes make a name; events and locks have a name space each.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "support/scope.h"

namespace obrinda::platform {

// Releases one waiter for each Set, and stays set while nobody waits.
class NamedEvent : Pinned {
 public:
  // A new event is clear. Null when refused.
  static std::unique_ptr<NamedEvent> Open(std::string_view name);
  virtual ~NamedEvent() = default;

  virtual void Set() = 0;
  // False when the time-out passed first.
  virtual bool Wait(uint32_t timeout_ms) = 0;
};

// Held by a thread, which may enter again, also through another object of the same name. It comes
// free when that thread or its process ends.
class NamedLock : Pinned {
 public:
  // Null when refused.
  static std::unique_ptr<NamedLock> Open(std::string_view name);
  virtual ~NamedLock() = default;

  // Whether anybody had it open before.
  virtual bool existed() const = 0;
  // False when the time-out passed first.
  virtual bool Enter(uint32_t timeout_ms) = 0;
  // Does nothing for a thread that is not the holder.
  virtual void Leave() = 0;
};

}  // namespace obrinda::platform
