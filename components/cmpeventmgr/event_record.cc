/*
 * Keeps the callbacks of one event and runs them. Registering and removing change the list under
 * the record's mutex, while a delivery holds the record's turn and takes the mutex just to copy
 * out its next callback, so that a callback may itself register, unregister or post. A removal
 * takes the entry off the list, then passes once through the turn to wait for a delivery in
 * progress, and then deletes the adapter behind it. Counters beside the list tell a post without a
 * lock whether anybody listens.
 */
#include "components/cmpeventmgr/event_record.h"

#include <algorithm>

namespace obrinda::events {
namespace {

// Of all records together.
constinit std::atomic<int32_t> g_callback_count = 0;

bool HalfMatches(uint16_t pattern, uint16_t half) {
  return pattern == kEventWildcard || pattern == half;
}

// The user word is not compared, so the same target with another one is ERR_DUPLICATE.
auto SameTarget(const Callback& a) {
  return [&a](const Callback& b) { return a.interface == b.interface && a.function == b.function; };
}

void Call(const Callback& callback, EventParameter& parameter) {
  parameter.user = callback.user;
  if (callback.interface != nullptr) {
    const InstanceBase* instance = callback.interface->base;
    callback.interface->OnEvent(instance != nullptr ? instance->instance_word : nullptr,
                                &parameter);
  } else if (callback.iec) {
    CallIecFunction(reinterpret_cast<const ApiFunction*>(callback.function), &parameter);
  } else {
    callback.function(&parameter);
  }
}

}  // namespace

bool AnyCallbacks() { return g_callback_count != 0; }

bool EventRecord::Hears(uint32_t event_id) const {
  return callback_count_ != 0 &&
         HalfMatches(EventGetEvent(subject_.event_id), EventGetEvent(event_id)) &&
         HalfMatches(EventGetClass(subject_.event_id), EventGetClass(event_id));
}

ResultCode EventRecord::Register(Callback callback) {
  const std::lock_guard guard(mutex_);
  if (retired_) return ERR_PARAMETER;
  if (std::ranges::any_of(callbacks_, SameTarget(callback))) return ERR_DUPLICATE;
  if (max_callbacks_ != kNoCallbackLimit && callback_count_ >= max_callbacks_) {
    return ERR_LIMIT_REACHED;
  }
  // New entries go to the front with a higher serial, so the list stays sorted by falling serial,
  // as NewestBefore needs.
  callback.serial = next_serial_++;
  callbacks_.insert(callbacks_.begin(), std::move(callback));
  ++callback_count_;
  ++g_callback_count;
  return ERR_OK;
}

ResultCode EventRecord::Unregister(const Callback& callback) {
  std::unique_lock guard(mutex_);
  const auto found = std::ranges::find_if(callbacks_, SameTarget(callback));
  if (found == callbacks_.end()) return ERR_NO_OBJECT;
  const Callback removed = std::move(*found);
  callbacks_.erase(found);
  --callback_count_;
  --g_callback_count;
  guard.unlock();

  // Outside the mutex, because a delivery needs it to look up its next callback before it can give
  // back the turn.
  AwaitDeliveries();
  DeleteIecAdapter(removed.adapter.get());
  return ERR_OK;
}

void EventRecord::Retire() {
  std::unique_lock guard(mutex_);
  const std::vector<Callback> removed = std::exchange(callbacks_, {});
  g_callback_count -= callback_count_.exchange(0);
  // Set in the same lock as the emptying, so a late Register can't add a callback that nobody
  // would remove.
  retired_ = true;
  guard.unlock();

  AwaitDeliveries();
  for (const Callback& callback : removed) DeleteIecAdapter(callback.adapter.get());
}

void EventRecord::Deliver(EventParameter& parameter) {
  // With serials 0, 1 and 2 the calls go 2, 1, 0. A callback registered by one of them gets 3 and
  // waits for the next post.
  const Turn::Guard turn(turn_);
  // Looked up one at a time, since each callback may change the list.
  for (auto next = NewestBefore(UINT64_MAX); next; next = NewestBefore(next->serial)) {
    Call(*next, parameter);
  }
}

std::optional<Callback> EventRecord::NewestBefore(uint64_t serial) {
  const std::lock_guard guard(mutex_);
  for (const Callback& callback : callbacks_) {
    if (callback.serial < serial) return callback;
  }
  return std::nullopt;
}

void EventRecord::AwaitDeliveries() { const Turn::Guard turn(turn_); }

}  // namespace obrinda::events
