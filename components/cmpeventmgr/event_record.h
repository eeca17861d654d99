// One event, or one listener's pattern of event ids, with its callbacks.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "components/cmpeventmgr/iec_adapter.h"
#include "components/cmpeventmgr/turn.h"

namespace obrinda::events {

// Has an interface or a function, and is known by that.
struct Callback {
  EventCallbackInterface* interface = nullptr;
  EventFunction function = nullptr;
  Word user = 0;
  bool iec = false;
  std::shared_ptr<IecAdapter> adapter;  // Behind the interface, if it is an adapter's.
  uint64_t serial = 0;                  // Rises with each registration.
};

// Whether any record has a callback, so that a post could reach one. Takes no lock.
bool AnyCallbacks();

class EventRecord : Pinned {
 public:
  // `opened_for` is the provider that a listener asked for; a created event has none.
  EventRecord(EventSubject subject, int32_t max_callbacks, std::optional<ComponentId> opened_for)
      : subject_(subject), max_callbacks_(max_callbacks), opened_for_(opened_for) {}

  EventSubject subject() const { return subject_; }
  std::optional<ComponentId> opened_for() const { return opened_for_; }
  int32_t callback_count() const { return callback_count_; }
  // Whether a post with this id would reach a callback. Takes no lock.
  bool Hears(uint32_t event_id) const;

  ResultCode Register(Callback callback);
  // After these two no other thread is in a callback that they removed.
  ResultCode Unregister(const Callback& callback);
  void Retire();

  void Deliver(EventParameter& parameter);

 private:
  std::optional<Callback> NewestBefore(uint64_t serial);
  void AwaitDeliveries();

  const EventSubject subject_;
  const int32_t max_callbacks_;
  const std::optional<ComponentId> opened_for_;
  Turn turn_;
  std::atomic<int32_t> callback_count_ = 0;

  std::mutex mutex_;                 // Guards the rest. A leaf.
  std::vector<Callback> callbacks_;  // Newest first.
  uint64_t next_serial_ = 0;
  bool retired_ = false;
};

}  // namespace obrinda::events
