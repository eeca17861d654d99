#include "platform/posix/signals.h"

#include <pthread.h>
#include <ucontext.h>

#include <cstring>

namespace obrinda::platform {

void BorrowedSignal::Claim() {
  const std::lock_guard guard(mutex_);
  if (claims_++ > 0) return;
  struct sigaction ours {};
  ours.sa_sigaction = handler_;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  // Not sigfillset, which leaves out the signal that cancels a thread.
  if (others_ == Others::kWait) std::memset(&ours.sa_mask, ~0, sizeof ours.sa_mask);
  // Read first: the handler may run on another thread before the second call has returned.
  sigaction(number_, nullptr, &host_);
  sigaction(number_, &ours, nullptr);
}

void BorrowedSignal::Release() {
  const std::lock_guard guard(mutex_);
  if (--claims_ > 0) return;
  struct sigaction present {};
  sigaction(number_, nullptr, &present);
  // A handler that the host has installed in the meantime stays.
  if (present.sa_sigaction == handler_) sigaction(number_, &host_, nullptr);
}

void BorrowedSignal::UnblockInThisThread() const {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, number_);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void BorrowedSignal::PassOn(siginfo_t* info, void* machine_state) const {
  // What the processor raised can't be ignored: the instruction would fault for ever.
  const bool was_sent = info->si_code <= 0;
  if (host_.sa_handler == SIG_IGN && was_sent) return;
  if (host_.sa_handler == SIG_IGN || host_.sa_handler == SIG_DFL) return ActByDefault();

  if ((host_.sa_flags & SA_RESETHAND) != 0) std::signal(number_, SIG_DFL);
  // The return from the handler puts the mask back.
  pthread_sigmask(SIG_BLOCK, &host_.sa_mask, nullptr);
  if ((host_.sa_flags & SA_NODEFER) != 0) UnblockInThisThread();
  if ((host_.sa_flags & SA_SIGINFO) != 0) {
    host_.sa_sigaction(number_, info, machine_state);
  } else {
    host_.sa_handler(number_);
  }
}

void BorrowedSignal::ActByDefault() const {
  const bool ignored_by_default = number_ == SIGURG;
  if (ignored_by_default) return;
  // Blocked until the handler returns, so a core dump shows the place of the fault.
  std::signal(number_, SIG_DFL);
  std::raise(number_);
}

ProcessorContext ContextOf(const void* machine_state) {
  const mcontext_t& machine = static_cast<const ucontext_t*>(machine_state)->uc_mcontext;
#if defined(__arm__)
  return {machine.arm_pc, machine.arm_r10, machine.arm_sp};
#elif defined(__aarch64__)
  constexpr int kFramePointer = 29;
  return {machine.pc, machine.regs[kFramePointer], machine.sp};
#elif defined(__x86_64__)
  const auto word = [&](int index) { return static_cast<uintptr_t>(machine.gregs[index]); };
  return {word(REG_RIP), word(REG_RBP), word(REG_RSP)};
#else
#error "The registers of this processor are not known."
#endif
}

}  // namespace obrinda::platform
