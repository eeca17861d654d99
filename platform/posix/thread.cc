#include "platform/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/posix/named_file.h"
#include "platform/posix/signals.h"
#include "platform/posix/thread_slot.h"
#include "platform/sync.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr size_t kNameSize = 16;
constexpr uint32_t kAnswerTimeoutMs = 5000;
constexpr useconds_t kAnswerPollUs = 100;

// The priorities up to kLastRealTime are scheduled in real time, below the kernel's interrupt
// threads; the others share the processor, one step of niceness apart.
constexpr int kLastRealTime = 247;
constexpr int kNormalPriority = 251;
constexpr uint32_t kLeastUrgent = 255;
constexpr int kRealTimeLevels = 48;

// The word on which a suspended thread sleeps.
enum Permission : int { kRun, kHold, kRunForGood };

void OnInterrupt(int number, siginfo_t* info, void* machine_state);
void OnThreadEnd(void* state);

constinit ThreadSlot<Thread::State> g_current(OnThreadEnd);
// Ignored by default, so one that arrives after it was given back does no harm. A suspended
// thread rests in the handler, out of which a cancellation could not unwind.
constinit BorrowedSignal g_interrupt(SIGURG, OnInterrupt, BorrowedSignal::Others::kWait);

ProcessorContext OwnContext() {
  ucontext_t machine_state{};
  getcontext(&machine_state);
  return ContextOf(&machine_state);
}

}  // namespace

struct Thread::State {
  // Both may run in the signal handler.
  void Publish(const ProcessorContext& context) {
    program_counter = context.program_counter;
    base_pointer = context.base_pointer;
    stack_pointer = context.stack_pointer;
  }
  void ParkWhileHeld() {
    while (permission == kHold) {
      parked = true;
      syscall(SYS_futex, &permission, FUTEX_WAIT_PRIVATE, kHold, nullptr);
      parked = false;
    }
  }

  void ObeySuspension() {
    if (permission != kHold) return;
    Publish(OwnContext());
    ParkWhileHeld();
  }

  void Unpark() { syscall(SYS_futex, &permission, FUTEX_WAKE_PRIVATE, INT_MAX); }

  // True once the thread has answered the signal, or `needless` holds. Needs a Shelter.
  template <typename Predicate>
  bool Interrupt(Predicate needless) {
    if (needless()) return true;
    {
      const std::lock_guard guard(mutex);
      if (finished) return false;
      if (!std::exchange(claims_interrupt, true)) g_interrupt.Claim();
      asked = true;
      pthread_kill(handle, g_interrupt.number());
    }
    const Deadline deadline(kAnswerTimeoutMs);
    while (asked && !needless()) {
      if (finished || deadline.passed()) return false;
      usleep(kAnswerPollUs);
    }
    return true;
  }

  // Written before Create returns.
  std::array<char, kNameSize> name{};
  std::function<void()> body;
  pthread_t handle{};
  pid_t id = 0;
  Event begun;

  // While it is held and `finished` is false, `handle` and `id` stand for this thread.
  std::mutex mutex;
  bool claims_interrupt = false;  // Guarded by mutex.
  std::atomic<bool> finished = false;
  Event finish;  // Each waiter sets it again for the next.

  std::mutex join_mutex;
  bool joinable = false;  // Guarded by join_mutex.

  std::atomic<Permission> permission = kHold;
  std::atomic<bool> parked = false;
  std::atomic<int> shelters = 0;
  std::atomic<bool> asked = false;
  std::atomic<bool> must_end = false;
  std::atomic<uintptr_t> program_counter = 0;
  std::atomic<uintptr_t> base_pointer = 0;
  std::atomic<uintptr_t> stack_pointer = 0;
};

namespace {

void OnInterrupt(int, siginfo_t* info, void* machine_state) {
  const ScopeExit keep_errno([saved = errno] { errno = saved; });
  Thread::State* self = g_current.Get();
  if (self == nullptr || !self->asked) return g_interrupt.PassOn(info, machine_state);
  self->Publish(ContextOf(machine_state));
  self->asked = false;
  if (self->shelters == 0) self->ParkWhileHeld();
}

// Not a destructor in ThreadMain: unwinding gives up at foreign frames that have no tables for it.
void OnThreadEnd(void* state) {
  auto& self = *static_cast<Thread::State*>(state);
  const ShelteredGuard guard(self.mutex);
  self.finished = true;
  self.finish.Set();
}

void* ThreadMain(void* state) {
  auto& self = *static_cast<Thread::State*>(state);
  const bool known = g_current.Set(&self);
  if (known) self.id = gettid();
  pthread_setname_np(pthread_self(), self.name.data());
  g_interrupt.UnblockInThisThread();
  self.begun.Set();
  if (!known) return nullptr;

  self.ObeySuspension();
  if (!self.must_end) self.body();
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  return nullptr;
}

}  // namespace

Thread::Thread() : state_(std::make_unique<State>()) { g_current.Claim(); }

Thread::~Thread() {
  const Shelter shelter;
  Join();
  if (state_->claims_interrupt) g_interrupt.Release();
  g_current.Release();
}

void Thread::Create(std::string_view name, std::function<void()> body) {
  const ShelteredGuard guard(state_->join_mutex);
  CopyText(state_->name, name);
  state_->body = std::move(body);
  state_->joinable = pthread_create(&state_->handle, nullptr, ThreadMain, state_.get()) == 0;
  if (state_->joinable) state_->begun.Wait();
  if (!created()) state_->finished = true;
}

bool Thread::created() const { return state_->id != 0; }

bool Thread::Suspend() {
  // Where a thread that suspends itself comes to rest.
  const Shelter shelter;
  Permission before = kRun;
  if (!state_->permission.compare_exchange_strong(before, kHold) && before != kHold) return false;
  if (state_->Interrupt([this] { return state_->parked || state_->shelters > 0; })) return true;
  Resume();
  return false;
}

void Thread::Resume() {
  const Shelter shelter;
  Permission before = kHold;
  if (state_->permission.compare_exchange_strong(before, kRun)) state_->Unpark();
}

void Thread::ResumeForGood() {
  const Shelter shelter;
  if (state_->permission.exchange(kRunForGood) == kHold) state_->Unpark();
}

bool Thread::SetPriority(uint32_t priority) {
  if (priority > kLeastUrgent) return false;
  const ShelteredGuard guard(state_->mutex);
  if (finished()) return true;

  const int level = static_cast<int>(priority);
  sched_param parameters{};
  if (level <= kLastRealTime) {
    parameters.sched_priority = 1 + (kLastRealTime - level) * kRealTimeLevels / kLastRealTime;
    if (pthread_setschedparam(state_->handle, SCHED_RR, &parameters) == 0) return true;
  } else {
    pthread_setschedparam(state_->handle, SCHED_OTHER, &parameters);
  }
  const int steps = std::max(level, kLastRealTime) - kNormalPriority;
  setpriority(PRIO_PROCESS, state_->id, getpriority(PRIO_PROCESS, getpid()) + steps);
  return true;
}

std::optional<ProcessorContext> Thread::Context() {
  if (IsCurrent()) return OwnContext();
  const Shelter shelter;
  if (!state_->Interrupt([this] { return state_->parked.load(); })) return std::nullopt;
  return ProcessorContext{state_->program_counter, state_->base_pointer, state_->stack_pointer};
}

void Thread::ForceEnd() {
  const ShelteredGuard guard(state_->mutex);
  state_->must_end = true;
  if (finished()) return;
  pthread_cancel(state_->handle);
  WakeNamedWaits();
  ResumeForGood();
}

bool Thread::forced_to_end() const { return state_->must_end; }

bool Thread::IsCurrent() const { return g_current.Get() == state_.get(); }

bool Thread::finished() const { return state_->finished; }

bool Thread::WaitUntilFinished(uint32_t timeout_ms) {
  const Shelter shelter;
  if (!finished() && state_->finish.Wait(timeout_ms)) state_->finish.Set();
  return finished();
}

void Thread::Join() {
  const ShelteredGuard guard(state_->join_mutex);
  if (std::exchange(state_->joinable, false)) pthread_join(state_->handle, nullptr);
}

void Thread::Checkpoint() {
  State* self = g_current.Get();
  if (self == nullptr || self->shelters > 0) return;
  self->ObeySuspension();
  if (self->must_end) EndCurrent();
}

void Thread::EndCurrent() { pthread_exit(nullptr); }

Shelter::Shelter() : thread_(g_current.Get()) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &outer_cancel_state_);
  if (thread_ != nullptr) ++thread_->shelters;
}

Shelter::~Shelter() {
  if (thread_ != nullptr && --thread_->shelters == 0) thread_->ObeySuspension();
  pthread_setcancelstate(outer_cancel_state_, nullptr);
}

}  // namespace obrinda::platform
