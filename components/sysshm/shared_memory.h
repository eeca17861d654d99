// A shared area as the library's own code holds it.
#pragma once

#include <string>
#include <utility>

#include "components/sysshm/sysshm.h"

namespace obrinda {

class SharedMemory {
 public:
  // Both give an empty one, and the reason, when there is no area of at least that size.
  static SharedMemory Open(const std::string& name, uint32_t size, ResultCode* result) {
    return SharedMemory(SysSharedMemoryOpen(name.c_str(), nullptr, &size, result));
  }
  // Also takes an area that exists.
  static SharedMemory Create(const std::string& name, uint32_t size, ResultCode* result) {
    return SharedMemory(SysSharedMemoryCreate(name.c_str(), nullptr, &size, result));
  }

  SharedMemory() = default;
  SharedMemory(SharedMemory&& other) noexcept
      : handle_(std::exchange(other.handle_, kInvalidHandle)),
        mapping_(std::move(other.mapping_)) {}
  SharedMemory& operator=(SharedMemory other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(mapping_, other.mapping_);
    return *this;
  }
  ~SharedMemory() { SysSharedMemoryClose(handle_); }

  explicit operator bool() const { return mapping_ != nullptr; }
  platform::SharedArea& mapping() const { return *mapping_; }
  ByteSpan bytes() const { return mapping_->bytes(); }

  // For a layout of atomics and bytes, of the size that was asked for. An area begins a page, so it
  // is aligned for anything.
  template <typename Layout>
  Layout& As() const {
    return *reinterpret_cast<Layout*>(bytes().data());
  }

 private:
  explicit SharedMemory(Handle handle) : handle_(handle), mapping_(MappingOf(handle)) {}

  Handle handle_ = kInvalidHandle;
  std::shared_ptr<platform::SharedArea> mapping_;
};

}  // namespace obrinda
