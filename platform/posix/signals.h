// Signals belong to the host: the library borrows one while it needs it, passes on what is not
// meant for it, and gives it back.
#pragma once

#include <csignal>
#include <mutex>

#include "platform/fault.h"
#include "support/scope.h"

namespace obrinda::platform {

class BorrowedSignal : Pinned {
 public:
  using Handler = void (*)(int number, siginfo_t* info, void* machine_state);

  // What becomes of the thread's other signals while the handler runs.
  enum class Others : uint8_t { kArrive, kWait };

  constexpr BorrowedSignal(int number, Handler handler, Others others = Others::kArrive)
      : number_(number), handler_(handler), others_(others) {}

  int number() const { return number_; }

  // The handler is installed from the first claim to the last release.
  void Claim();
  void Release();

  // A new thread inherits whatever its creator has blocked.
  void UnblockInThisThread() const;

  // For the handler: does with the signal what would have been done without the library.
  void PassOn(siginfo_t* info, void* machine_state) const;

 private:
  void ActByDefault() const;

  int number_;
  Handler handler_;
  Others others_;
  std::mutex mutex_;
  int claims_ = 0;            // Guarded by mutex_.
  struct sigaction host_ {};  // Written only while the handler is not installed.
};

// From a handler's third argument.
ProcessorContext ContextOf(const void* machine_state);

}  // namespace obrinda::platform
