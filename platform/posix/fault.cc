#include "platform/fault.h"

#include <unistd.h>

#include <array>
#include <csetjmp>

#include "platform/posix/signals.h"
#include "platform/posix/thread_slot.h"

namespace obrinda::platform {
namespace {

constexpr size_t kSpareStackSize = 64 * 1024;
constexpr int kAnyCause = 0;

struct FaultKind {
  int signal;
  int cause;
  FaultCode code;
};

// The first row that fits counts.
constexpr FaultKind kFaultKinds[] = {
    {SIGSEGV, kAnyCause, kFaultAccess},
    {SIGBUS, BUS_ADRALN, kFaultMisalignment},
    {SIGBUS, kAnyCause, kFaultAccess},
    {SIGILL, ILL_PRVOPC, kFaultPrivilegedInstruction},
    {SIGILL, ILL_PRVREG, kFaultPrivilegedInstruction},
    {SIGILL, kAnyCause, kFaultIllegalInstruction},
    {SIGFPE, FPE_INTDIV, kFaultIntegerDivision},
    {SIGFPE, FPE_INTOVF, kFaultIntegerOverflow},
    {SIGFPE, FPE_FLTDIV, kFaultFloatDivision},
    {SIGFPE, FPE_FLTOVF, kFaultFloatOverflow},
    {SIGFPE, FPE_FLTUND, kFaultFloatUnderflow},
    {SIGFPE, FPE_FLTRES, kFaultFloatInexact},
    {SIGFPE, FPE_FLTSUB, kFaultArrayBounds},
    {SIGFPE, kAnyCause, kFaultFloatInvalid},
};

// Where a thread goes on after a fault.
struct Recovery {
  sigjmp_buf place;
  Fault fault;
};

void OnFault(int number, siginfo_t* info, void* machine_state);

constinit ThreadSlot<Recovery> g_recovery;
constinit BorrowedSignal g_signals[] = {
    {SIGSEGV, OnFault}, {SIGBUS, OnFault}, {SIGILL, OnFault}, {SIGFPE, OnFault}};

// Empty for a signal that somebody sent.
std::optional<FaultCode> CodeOf(const siginfo_t& info) {
  if (info.si_code <= 0) {
    // ARM divides in a library routine, which raises the signal itself.
    const bool raised_here = info.si_code == SI_TKILL && info.si_pid == getpid();
    if (info.si_signo == SIGFPE && raised_here) return kFaultIntegerDivision;
    return std::nullopt;
  }
  for (const FaultKind& kind : kFaultKinds) {
    const bool same_cause = kind.cause == info.si_code || kind.cause == kAnyCause;
    if (kind.signal == info.si_signo && same_cause) return kind.code;
  }
  return std::nullopt;
}

void OnFault(int number, siginfo_t* info, void* machine_state) {
  Recovery* recovery = g_recovery.Get();
  const std::optional<FaultCode> code = CodeOf(*info);
  if (recovery != nullptr && code) {
    recovery->fault = {*code, ContextOf(machine_state)};
    siglongjmp(recovery->place, 1);
  }
  for (const BorrowedSignal& signal : g_signals) {
    if (signal.number() == number) signal.PassOn(info, machine_state);
  }
}

// Gives the handler room when the fault is that the stack has run out. A thread that has such room
// already keeps its own.
class SpareStack : Pinned {
 public:
  SpareStack() {
    sigaltstack(nullptr, &outer_);
    const stack_t spare{.ss_sp = room_.data(), .ss_size = room_.size()};
    if (in_use()) sigaltstack(&spare, nullptr);
  }
  ~SpareStack() {
    if (in_use()) sigaltstack(&outer_, nullptr);
  }

 private:
  bool in_use() const { return (outer_.ss_flags & SS_DISABLE) != 0; }

  stack_t outer_{};
  std::array<char, kSpareStackSize> room_;
};

// A function of its own, since the jump leaves the locals of the one that it lands in undefined.
[[gnu::noinline]] bool RunsToItsEnd(const std::function<void()>& body, Recovery& recovery) {
  if (sigsetjmp(recovery.place, 1) != 0) return false;
  g_recovery.Set(&recovery);
  body();
  return true;
}

}  // namespace

FaultTrap::FaultTrap() {
  g_recovery.Claim();
  for (BorrowedSignal& signal : g_signals) signal.Claim();
}

FaultTrap::~FaultTrap() {
  for (BorrowedSignal& signal : g_signals) signal.Release();
  g_recovery.Release();
}

std::optional<Fault> FaultTrap::Run(const std::function<void()>& body) const {
  for (const BorrowedSignal& signal : g_signals) signal.UnblockInThisThread();
  const SpareStack spare_stack;
  Recovery recovery{};
  const ScopeExit disarm([outer = g_recovery.Get()] { g_recovery.Set(outer); });
  if (RunsToItsEnd(body, recovery)) return std::nullopt;
  return recovery.fault;
}

}  // namespace obrinda::platform
