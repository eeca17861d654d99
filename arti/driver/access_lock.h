// The recursive lock with which callers keep their sequences of requests on one driver apart.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "arti/driver/messages.h"
#include "support/scope.h"

namespace obrinda::arti {

class AccessLock : Pinned {
 public:
  // ARTI_ERR_BAD_CHANNEL when the channel is closed first.
  int32_t EnterAccess(const Subscriber& channel);
  // Does nothing on a thread that does not hold the lock.
  void LeaveAccess(const Subscriber& channel);
  // For a channel that is marked closed: ends its waits, and gives up what nobody can leave now.
  void Forget(const Subscriber& channel);

 private:
  std::mutex mutex_;  // A leaf.
  std::condition_variable changed_;
  std::thread::id owner_;                   // While there are entries. Guarded by mutex_.
  std::vector<const Subscriber*> entries_;  // Guarded by mutex_.
};

}  // namespace obrinda::arti
