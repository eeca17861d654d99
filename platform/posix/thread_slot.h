// A pointer for each thread. Unlike a thread_local of a loaded library it can be read in a signal
// handler, since reading never allocates.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "support/scope.h"

namespace obrinda::platform {

// It takes one of the process's keys only while it is claimed, so unloading leaves none behind.
template <typename T>
class ThreadSlot : Pinned {
 public:
  // The function is given the pointer of a thread that ends, in whatever way, with one set.
  explicit constexpr ThreadSlot(void (*at_thread_end)(void*) = nullptr)
      : at_thread_end_(at_thread_end) {}

  // Throws std::bad_alloc.
  void Claim() {
    const std::lock_guard guard(mutex_);
    if (claims_ == 0) {
      pthread_key_t key{};
      if (pthread_key_create(&key, at_thread_end_) != 0) throw std::bad_alloc();
      key_ = key;
    }
    ++claims_;
  }

  void Release() {
    const std::lock_guard guard(mutex_);
    if (--claims_ == 0) pthread_key_delete(key_);
  }

  T* Get() const { return claims_ > 0 ? static_cast<T*>(pthread_getspecific(key_)) : nullptr; }
  // Needs a claim. False when memory is exhausted.
  bool Set(T* value) { return pthread_setspecific(key_, value) == 0; }

 private:
  void (*at_thread_end_)(void*);
  std::mutex mutex_;  // Serialises Claim and Release.
  std::atomic<int> claims_ = 0;
  std::atomic<pthread_key_t> key_ = 0;
};

}  // namespace obrinda::platform
