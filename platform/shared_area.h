// Memory that processes map by name. It exists for as long as a living process has it open.
#pragma once

#include <memory>
#include <string_view>

#include "support/bytes.h"
#include "support/scope.h"

namespace obrinda::platform {

class SharedArea : Pinned {
 public:
  // Both null when refused. An area that exists keeps its size, and a new one is zeroed.
  static std::unique_ptr<SharedArea> Open(std::string_view name);
  static std::unique_ptr<SharedArea> Create(std::string_view name, size_t size);
  virtual ~SharedArea() = default;

  virtual ByteSpan bytes() const = 0;
  virtual bool existed() const = 0;

  // A claim that one process has at a time, and loses when it closes the area or dies.
  virtual bool TryClaim() = 0;
  virtual void ReleaseClaim() = 0;
};

}  // namespace obrinda::platform
