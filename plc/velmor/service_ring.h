// The raw requests that wait to be sent, and the replies that wait to be collected.
#pragma once

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "obrinda/velmor.h"
#include "support/bytes.h"

namespace obrinda {

struct FreeMemory {
  void operator()(uint8_t* memory) const { std::free(memory); }
};

struct AsyncServiceRequest {
  uint32_t invoke_id = 0;
  CNotifyCallback* callback = nullptr;
  ByteVector request;
  int result = RESULT_FAILED;
  std::unique_ptr<uint8_t, FreeMemory> reply;  // As SyncSendService allocated it.
  uint32_t reply_size = 0;
};

// Requests are sent and collected in the order in which they came. Has no lock.
class ServiceRing {
 public:
  bool empty() const { return collected_ == queued_; }
  bool full() const { return queued_ - collected_ == kSlots; }

  void Queue(AsyncServiceRequest request) { slots_[queued_++ % kSlots] = std::move(request); }

  // Null when all are sent. Nobody but the sender touches it until MarkSent.
  AsyncServiceRequest* NextToSend() { return sent_ != queued_ ? &slots_[sent_ % kSlots] : nullptr; }
  void MarkSent() { slots_[sent_++ % kSlots].request = ByteVector(); }

  // Empty until the oldest request is done.
  std::optional<AsyncServiceRequest> Collect() {
    if (collected_ == sent_) return std::nullopt;
    return std::move(slots_[collected_++ % kSlots]);
  }

 private:
  // A power of two, so that the counts may wrap.
  static constexpr uint32_t kSlots = 32;

  std::array<AsyncServiceRequest, kSlots> slots_;
  uint32_t queued_ = 0;
  uint32_t sent_ = 0;
  uint32_t collected_ = 0;
};

}  // namespace obrinda
