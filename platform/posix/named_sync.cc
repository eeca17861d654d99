#include "platform/named_sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/posix/named_file.h"
#include "platform/thread.h"

namespace obrinda::platform {
namespace {

// Nobody wakes a sleeper on a lock when its holder's process dies.
constexpr uint32_t kLongestLockSleepMs = 50;
// A sleeper on an event is woken when the clock jumps or a task is to be ended. This bounds the
// sleep of one that was just going to sleep then.
constexpr uint32_t kLongestEventSleepMs = 1000;

// The one 32-bit word that the file of an event or a lock holds, and on which waiters sleep.
class SharedWord {
 public:
  static std::unique_ptr<NamedFile> OpenFile(std::string path) {
    return NamedFile::Open(std::move(path), sizeof(uint32_t), NamedFile::IfAbsent::kCreate);
  }

  explicit SharedWord(const NamedFile& file)
      : word_(reinterpret_cast<uint32_t*>(file.bytes().data())) {}

  std::atomic_ref<uint32_t> value() const { return std::atomic_ref(*word_); }

  // May return early. A task that is to be ended ends in it.
  void SleepWhile(uint32_t expected, const Deadline& deadline, uint32_t longest_ms) const {
    constexpr long kMsPerSecond = 1000;
    constexpr long kNsPerMs = 1'000'000;
    const uint32_t ms = std::min(deadline.remaining_ms(), longest_ms);
    // This call takes two longs also where timespec has grown to 64 bits.
    const long seconds_and_ns[] = {static_cast<long>(ms / kMsPerSecond),
                                   static_cast<long>(ms % kMsPerSecond) * kNsPerMs};
    pthread_testcancel();
    syscall(SYS_futex, word_, FUTEX_WAIT, expected, seconds_and_ns, nullptr, 0);
  }

  // False when nobody slept.
  bool WakeOne() const { return syscall(SYS_futex, word_, FUTEX_WAKE, 1, nullptr, nullptr, 0) > 0; }
  void WakeAll() const { syscall(SYS_futex, word_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

 private:
  uint32_t* word_;
};

class EventSleep;

// Taken in a Shelter only. A leaf.
constinit std::mutex g_sleeps_mutex;
constinit EventSleep* g_sleeps = nullptr;

// Lists a wait on an event, while it lasts, among those that a jump of the clock or the end of a
// task has to wake.
class EventSleep : Pinned {
 public:
  explicit EventSleep(const SharedWord& word) : word_(word) {
    const ShelteredGuard guard(g_sleeps_mutex);
    next_ = std::exchange(g_sleeps, this);
  }
  ~EventSleep() {
    const ShelteredGuard guard(g_sleeps_mutex);
    EventSleep** link = &g_sleeps;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }

  // Under the mutex. Sleepers in other processes look at their clocks in vain, and sleep again.
  static void WakeAll() {
    for (const EventSleep* sleep = g_sleeps; sleep != nullptr; sleep = sleep->next_) {
      sleep->word_.WakeAll();
    }
  }

 private:
  const SharedWord& word_;
  EventSleep* next_ = nullptr;
};

class FileEvent final : public NamedEvent {
 public:
  explicit FileEvent(std::unique_ptr<NamedFile> file) : file_(std::move(file)), signals_(*file_) {}

  void Set() override {
    uint32_t clear = 0;
    if (!signals_.value().compare_exchange_strong(clear, 1)) {
      // The signal that is there is another waiter's; this one counts only if someone still sleeps.
      if (!signals_.WakeOne()) return;
      ++signals_.value();
    }
    signals_.WakeOne();
  }

  bool Wait(uint32_t timeout_ms) override {
    const Deadline deadline(timeout_ms);
    std::optional<EventSleep> listed;
    while (!TakeSignal()) {
      if (deadline.passed()) return false;
      if (!listed) listed.emplace(signals_);
      signals_.SleepWhile(0, deadline, kLongestEventSleepMs);
    }
    return true;
  }

 private:
  bool TakeSignal() {
    uint32_t count = signals_.value();
    while (count != 0) {
      if (signals_.value().compare_exchange_weak(count, count - 1)) return true;
    }
    return false;
  }

  std::unique_ptr<NamedFile> file_;
  SharedWord signals_;
};

class ProcessLock;

// Guards the list and all that its members hold. A leaf, taken in a Shelter only.
constinit std::mutex g_locks_mutex;
constinit ProcessLock* g_locks = nullptr;

// This process's share in a named lock, one for all who opened the name. The file's claim keeps the
// other processes out; a thread-specific value marks the holder, and tells when it ends.
class ProcessLock : Pinned {
 public:
  template <typename Predicate>
  static ProcessLock* Find(Predicate matches) {
    ProcessLock* lock = g_locks;
    while (lock != nullptr && !matches(*lock)) lock = lock->next_;
    return lock;
  }

  explicit ProcessLock(std::unique_ptr<NamedFile> file)
      : file_(std::move(file)),
        releases_(*file_),
        ok_(pthread_key_create(&holder_, OnHolderEnded) == 0),
        next_(std::exchange(g_locks, this)) {}

  ~ProcessLock() {
    if (ok_) pthread_key_delete(holder_);
    ProcessLock** link = &g_locks;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }

  bool ok() const { return ok_; }
  const NamedFile& file() const { return *file_; }
  SharedWord releases() const { return releases_; }

  void AddUser() { ++users_; }
  // True after the last.
  bool DropUser() { return --users_ == 0; }

  bool TryEnter() {
    if (!HeldByCaller()) {
      if (depth_ != 0 || !file_->TryClaim()) return false;
      if (pthread_setspecific(holder_, this) != 0) {
        Release();
        return false;
      }
    }
    ++depth_;
    return true;
  }

  void Leave() {
    if (!HeldByCaller() || --depth_ != 0) return;
    pthread_setspecific(holder_, nullptr);
    Release();
  }

 private:
  static void OnHolderEnded(void* held) {
    const ShelteredGuard guard(g_locks_mutex);
    ProcessLock* lock = Find([held](const ProcessLock& open) { return &open == held; });
    if (lock != nullptr) lock->Release();
  }

  bool HeldByCaller() const { return pthread_getspecific(holder_) != nullptr; }

  void Release() {
    depth_ = 0;
    file_->ReleaseClaim();
    ++releases_.value();
    releases_.WakeOne();
  }

  std::unique_ptr<NamedFile> file_;
  SharedWord releases_;
  pthread_key_t holder_ = {};
  bool ok_;
  ProcessLock* next_;
  size_t users_ = 0;
  size_t depth_ = 0;
};

class FileLock final : public NamedLock {
 public:
  ~FileLock() override {
    const ShelteredGuard guard(g_locks_mutex);
    if (lock_ != nullptr && lock_->DropUser()) std::unique_ptr<ProcessLock>(lock_).reset();
  }

  bool Join(const std::string& path) {
    const ShelteredGuard guard(g_locks_mutex);
    lock_ = ProcessLock::Find([&](const ProcessLock& open) { return open.file().path() == path; });
    existed_ = lock_ != nullptr;
    if (lock_ == nullptr) {
      auto file = SharedWord::OpenFile(path);
      if (file == nullptr) return false;
      existed_ = file->existed();
      lock_ = std::make_unique<ProcessLock>(std::move(file)).release();
    }
    lock_->AddUser();
    return lock_->ok();
  }

  bool existed() const override { return existed_; }

  bool Enter(uint32_t timeout_ms) override {
    const Deadline deadline(timeout_ms);
    while (true) {
      const uint32_t releases_seen = lock_->releases().value();
      if (const ShelteredGuard guard(g_locks_mutex); lock_->TryEnter()) return true;
      if (deadline.passed()) return false;
      lock_->releases().SleepWhile(releases_seen, deadline, kLongestLockSleepMs);
    }
  }

  void Leave() override {
    const ShelteredGuard guard(g_locks_mutex);
    lock_->Leave();
  }

 private:
  ProcessLock* lock_ = nullptr;
  bool existed_ = false;
};

}  // namespace

void WakeNamedWaits() {
  const ShelteredGuard guard(g_sleeps_mutex);
  EventSleep::WakeAll();
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  auto file = SharedWord::OpenFile(NamedFilePath("event", name));
  if (file == nullptr) return nullptr;
  return std::make_unique<FileEvent>(std::move(file));
}

std::unique_ptr<NamedLock> NamedLock::Open(std::string_view name) {
  auto lock = std::make_unique<FileLock>();
  if (!lock->Join(NamedFilePath("lock", name))) return nullptr;
  return lock;
}

}  // namespace obrinda::platform
