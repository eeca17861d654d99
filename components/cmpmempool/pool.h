// The typed face of a memory pool: a list of objects whose addresses never change.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>

#include "components/cmpmempool/cmpmempool.h"
#include "components/syssem/syssem.h"

namespace obrinda {

// Adding and erasing lock the pool themselves; hold lock() around a walk, and for as long as an
// object that was found must stay.
template <typename T>
class Pool : Pinned {
 public:
  class Iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(MemPoolBlockHeader* block) : block_(block) {}

    T& operator*() const { return *std::launder(reinterpret_cast<T*>(block_ + 1)); }
    T* operator->() const { return &**this; }
    Iterator& operator++() { return *this = Iterator(block_->next); }
    Iterator operator++(int) { return std::exchange(*this, Iterator(block_->next)); }
    bool operator==(const Iterator&) const = default;

   private:
    MemPoolBlockHeader* block_ = nullptr;
  };

  // Starts with room for `reserved` objects and grows one by one. Throws std::bad_alloc.
  Pool(const char* component, uint32_t reserved) : component_(component) {
    static_assert(alignof(T) <= kHeapBlockAlignment);
    const Handle pool = MemPoolCreateDynamic(component, reserved, sizeof(T), nullptr);
    if (!IsValid(pool)) throw std::bad_alloc();
    pool_ = static_cast<MemPoolPCB*>(pool);
  }

  ~Pool() {
    while (!empty()) Erase(&*begin());
    MemPoolDelete(pool_, component_);
  }

  platform::Lock& lock() const { return LockOf(pool_->lock); }

  // Both answer null when memory is exhausted.
  template <typename... Args>
  T* Append(Args&&... args) {
    return Emplace(MemPoolAppendUsedBlock, std::forward<Args>(args)...);
  }
  template <typename... Args>
  T* Prepend(Args&&... args) {
    return Emplace(MemPoolAddUsedBlock, std::forward<Args>(args)...);
  }

  void Erase(T* object) {
    MemPoolRemoveUsedBlock(object);
    Unmake(object);
  }

  // An object on no list, for a caller that keeps its own order: it gives the object back through
  // Unmake, before the pool goes. Null when memory is exhausted.
  template <typename... Args>
  T* Make(Args&&... args) {
    return Emplace(nullptr, std::forward<Args>(args)...);
  }
  void Unmake(T* object) {
    std::destroy_at(object);
    MemPoolPutBlock(object);
  }

  Iterator begin() const { return Iterator(pool_->used_blocks); }
  Iterator end() const { return Iterator(); }
  bool empty() const { return begin() == end(); }

  // The first object that matches, or null.
  template <typename Predicate>
  T* Find(Predicate matches) const {
    const Guard guard(lock());
    for (T& object : *this) {
      if (matches(object)) return &object;
    }
    return nullptr;
  }

  // The object that a caller's handle stands for; null when it is not, or no longer, in the pool.
  T* FromHandle(const void* handle) const {
    return Find([handle](const T& object) { return &object == handle; });
  }

 private:
  template <typename... Args>
  T* Emplace(ResultCode (*link)(void*), Args&&... args) {
    void* block = MemPoolGetBlock2(pool_, 0, component_, nullptr);
    if (block == nullptr) return nullptr;
    ScopeExit give_back([block] { MemPoolPutBlock(block); });
    T* object = std::construct_at(static_cast<T*>(block), std::forward<Args>(args)...);
    give_back.Dismiss();
    if (link != nullptr) link(object);
    return object;
  }

  const char* component_;
  MemPoolPCB* pool_;
};

}  // namespace obrinda
