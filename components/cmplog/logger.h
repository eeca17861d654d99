// One logger: its options, its ring, and the backends to which it hands its entries.
#pragma once

#include <array>
#include <atomic>

#include "components/cmplog/log_backend.h"
#include "components/cmplog/ring.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace obrinda::logging {

inline constexpr int32_t kDefaultMaxEntries = 500;

// Holds the ring lock, which guards the list of loggers, and the options and the ring of each. No
// other lock is taken under it, and no task is suspended with it, so anyone may take it at any
// time.
class RingGuard {
 public:
  RingGuard();

 private:
  platform::Shelter shelter_;
  Guard guard_;
};

class Logger : Pinned {
 public:
  explicit Logger(const LogOptions& options);

  Handle handle() { return &options_; }
  LogOptions options() { return LogOptionsOf(handle()); }

  // Runs `change` on the options. False when there is no memory for a changed size of the ring,
  // which then keeps the size that it had.
  template <typename Change>
  bool ChangeOptions(Change change) {
    const RingGuard guard;
    change(options_);
    return FitRing();
  }

  template <typename Reader>
  auto ReadRing(Reader read) const {
    const RingGuard guard;
    return read(ring_);
  }

  // Whether it is enabled, and its type has one of the bits.
  bool IsActive(uint32_t type_bits) const;
  // ERR_OK when it takes entries of this class.
  ResultCode Admit(uint32_t log_class) const;

  // Stamps the entry, stores it, and dumps it if the type says so.
  void Add(LogEntry entry);
  // Stores the entry as it is.
  void Store(const LogEntry& entry);

  // Does nothing while another dump is running.
  void Dump();
  // False when every backend has had every entry, so that a dump would write nothing. Takes no
  // lock.
  bool HasUndumped() const { return undumped_; }
  // Waits for a running dump, and leaves no entry for a later one.
  void Flush();

  ResultCode Attach(uint32_t class_id, LogBackendInterface* interface);
  bool Holds(const LogBackendInterface* interface);
  ResultCode Detach(const LogBackendInterface* interface);
  // Detaches every backend, and takes no further one. Those without a handle get their Close only
  // when `also_unopened` is set.
  void Close(bool also_unopened);

 private:
  struct Backend {
    LogBackendInterface* interface = nullptr;  // Null in a free slot.
    InstanceBase* instance = nullptr;          // We hold a reference to it.
    uint32_t class_id = 0;
    Handle handle = kInvalidHandle;
    uint64_t next_entry = 0;

    void Keep(Handle answer);
    void Close() const;
    void Release() const { instance->ReleaseReference(instance); }
  };
  using Backends = std::array<Backend, 3>;

  uint32_t type() const;
  bool FitRing();
  void MarkRelativeTime(LogEntry& entry) const;
  void WriteToBackends(size_t limit);
  // False when it stopped before the backend had all entries.
  bool WriteTo(Backend& backend, size_t limit);
  Backend* SlotOf(const LogBackendInterface* interface);
  ResultCode CheckRoom(uint32_t class_id, const LogBackendInterface* interface);

  // Guarded by the ring lock.
  LogOptions options_;
  Ring ring_;

  // Held through a dump, and taken before the ring lock. Guards what follows it. Only in a Shelter:
  // a task that was suspended with it would hold up everyone who logs, and one that was ended in a
  // backend's Write would leave us a handle that the backend may have closed.
  platform::Lock dump_lock_;
  Backends backends_;
  bool dumping_ = false;  // Keeps a backend that logs from starting a dump inside the dump.
  bool closed_ = false;
  // Set with each entry and each new backend, cleared by a dump that left nothing behind.
  std::atomic<bool> undumped_ = true;
};

}  // namespace obrinda::logging
