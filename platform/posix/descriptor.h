// What the POSIX implementations share: an owned file descriptor and the retry after a signal.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/scope.h"

namespace obrinda::platform {

// Keeps the forced end of a task out of a scope: inside a destructor it would end the process.
class Uncancellable : Pinned {
 public:
  Uncancellable() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
  ~Uncancellable() { pthread_setcancelstate(before_, nullptr); }

 private:
  int before_ = PTHREAD_CANCEL_ENABLE;
};

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int number) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(other.Release()) {}
  Descriptor& operator=(Descriptor other) noexcept {
    std::swap(number_, other.number_);
    return *this;
  }
  ~Descriptor() { Close(); }

  explicit operator bool() const { return number_ >= 0; }
  int get() const { return number_; }
  int Release() { return std::exchange(number_, -1); }

  // False when the system reports a failure; the descriptor is gone all the same.
  bool Close() {
    if (number_ < 0) return true;
    const Uncancellable whole;
    return close(Release()) == 0;
  }

 private:
  int number_ = -1;
};

// Repeats a system call that a signal interrupted.
template <typename Call>
auto Uninterrupted(Call call) {
  auto answer = call();
  while (answer < 0 && errno == EINTR) answer = call();
  return answer;
}

}  // namespace obrinda::platform
