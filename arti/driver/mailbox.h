// The request queue and the reply table of a driver, and the wait of a synchronous sender.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "arti/driver/messages.h"
#include "components/systask/task.h"
#include "platform/sync.h"

namespace obrinda::arti {

class Mailbox : Pinned {
 public:
  static constexpr size_t kMaxRequests = 100;
  static constexpr size_t kMaxMessages = 100;

  // The first message of a channel, if there is one. The mailbox is locked while this lives.
  class FirstMessage : Pinned {
   public:
    FirstMessage(Mailbox& mailbox, const Subscriber& channel);

    explicit operator bool() const { return message_ != mailbox_.messages_.end(); }
    bool Is(int32_t kind) const { return *this && message_->kind == kind; }
    const ARTIMessage* operator->() const { return &*message_; }
    void Release();

   private:
    Mailbox& mailbox_;
    const std::lock_guard<std::mutex> guard_;
    std::vector<ARTIMessage>::iterator message_;
  };

  // The task is woken when there is a request to take.
  explicit Mailbox(Task& comm_thread);

  // For the channels, on any thread.
  int32_t SendData(const Subscriber& channel, ByteView data, uint32_t flags, uint32_t timeout_ms);
  int32_t GetState(const Subscriber& channel) const;
  // For a channel that is marked closed: ends its waits and drops all that is or will be posted.
  void Forget(const Subscriber& channel);

  // For the comm thread. The request that it takes stays at the head of the queue, without its
  // data, until a reply or an error is posted for it.
  bool TakeRequest(ARTIRequest* request);
  void PostNotification(size_t bytes_sent);
  // Leaves a used buffer in the place of the reply.
  void PostReply(ByteVector* reply);
  // Also sets the comm error, which nothing clears.
  void PostError(ARTIErrorCode error);

  ARTIErrorCode GetCommError() const { return comm_error_; }
  void SetCommError(ARTIErrorCode error);
  void Clear();

 private:
  using Locked = std::unique_lock<std::mutex>;

  int32_t SendInTurn(Locked& guard, const Subscriber& channel, ByteView data, uint32_t flags,
                     uint32_t timeout_ms);
  int32_t Enqueue(const Subscriber& channel, ByteView data, uint32_t flags, uint32_t timeout_ms);
  int32_t AwaitAnswer(Locked& guard, const Subscriber& channel, uint32_t timeout_ms);
  bool Post(ARTIMessage message);
  void Conclude(Locked& guard, ARTIMessage answer);

  Task& comm_thread_;
  platform::Event answered_;
  std::atomic<ARTIErrorCode> comm_error_ = ARTI_OK;

  // A leaf. Guards all that follows.
  mutable std::mutex mutex_;
  std::vector<ARTIRequest> requests_;
  std::vector<ARTIMessage> messages_;
  // The synchronous senders in the order of their coming, so that a busy one starves no other.
  std::vector<uint64_t> tickets_;
  uint64_t last_ticket_ = 0;
  std::condition_variable turn_passed_;
  // For the sender whose turn it is, once its request is served.
  std::optional<int32_t> outcome_;
  // Used buffers, which spare a steady exchange every allocation.
  ByteVector spare_request_;
  ByteVector spare_reply_;
};

}  // namespace obrinda::arti
