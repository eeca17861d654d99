#include "plc/devices/arti3/reply_context.h"

#include <utility>

#include "platform/stop.h"

namespace obrinda {

bool V3ReplyContext::Expect() {
  const Guard guard(lock_);
  outcome_ = {};
  return !std::exchange(expecting_, true);
}

void V3ReplyContext::Withdraw() {
  const Guard guard(lock_);
  expecting_ = false;
}

V3ReplyContext::Outcome V3ReplyContext::Await(uint32_t timeout_ms) {
  const platform::Deadline deadline(timeout_ms);
  LooseGuard guard(lock_);
  // The event may still be set from an outcome that nobody waited for.
  while (expecting_ && !deadline.passed()) {
    guard.unlock();
    const bool settled = platform::WaitUnlessStopped(settled_, deadline.remaining_ms(), true);
    guard.lock();
    if (!settled && platform::StopRequested()) break;
  }
  return outcome_;
}

void V3ReplyContext::Settle(NetClientChannelHandle channel, Outcome outcome) {
  LooseGuard guard(lock_);
  if (channel != channel_ || !std::exchange(expecting_, false)) return;
  outcome_ = outcome;
  // Or the waiter would wake only to wait for the lock.
  guard.unlock();
  settled_.Set();
}

ResultCode V3ReplyContext::MessageReceived(void* context, NetClientChannelHandle channel,
                                           const void* message, uint32_t size) {
  static_cast<V3ReplyContext*>(context)->Settle(channel, {ERR_OK, AsBytes(message, size)});
  return ERR_OK;
}

ResultCode V3ReplyContext::ChannelError(void* context, NetClientChannelHandle channel,
                                        ResultCode error) {
  static_cast<V3ReplyContext*>(context)->Settle(channel, {.status = error});
  return ERR_OK;
}

}  // namespace obrinda
