#include "arti/driver/access_lock.h"

#include <algorithm>

namespace obrinda::arti {

int32_t AccessLock::EnterAccess(const Subscriber& channel) {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return entries_.empty() || owner_ == self || channel.closed; });
  if (channel.closed) return ARTI_ERR_BAD_CHANNEL;
  return CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&]() -> int32_t {
    entries_.push_back(&channel);
    owner_ = self;
    return ARTI_OK;
  });
}

void AccessLock::LeaveAccess(const Subscriber& channel) {
  const std::lock_guard guard(mutex_);
  if (entries_.empty() || owner_ != std::this_thread::get_id() || channel.closed) return;
  // The lock is the driver's, so it may be left through another channel than it was entered.
  const auto entry = std::ranges::find(entries_, &channel);
  entries_.erase(entry != entries_.end() ? entry : entries_.begin());
  if (entries_.empty()) changed_.notify_all();
}

void AccessLock::Forget(const Subscriber& channel) {
  const std::lock_guard guard(mutex_);
  std::erase(entries_, &channel);
  changed_.notify_all();
}

}  // namespace obrinda::arti
