#include "arti/driver/mailbox.h"

#include <algorithm>
#include <utility>

#include "platform/stop.h"

namespace obrinda::arti {
namespace {

// A sender waits this much longer than the comm thread's first read.
constexpr uint32_t kGraceMs = 100;

uint32_t WithGrace(uint32_t timeout_ms) {
  return std::min(timeout_ms, platform::kForever - kGraceMs) + kGraceMs;
}

}  // namespace

Mailbox::FirstMessage::FirstMessage(Mailbox& mailbox, const Subscriber& channel)
    : mailbox_(mailbox),
      guard_(mailbox.mutex_),
      message_(std::ranges::find(mailbox.messages_, &channel, &ARTIMessage::channel)) {}

void Mailbox::FirstMessage::Release() {
  if (Is(ARTI_STATE_REPLY)) mailbox_.spare_reply_ = std::move(message_->data);
  mailbox_.messages_.erase(message_);
  message_ = mailbox_.messages_.end();
}

Mailbox::Mailbox(Task& comm_thread) : comm_thread_(comm_thread) {
  // So that posting can't fail for want of memory.
  messages_.reserve(kMaxMessages);
}

int32_t Mailbox::SendData(const Subscriber& channel, ByteView data, uint32_t flags,
                          uint32_t timeout_ms) {
  return CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&] {
    Locked guard(mutex_);
    if (IsSynchronous(flags)) return SendInTurn(guard, channel, data, flags, timeout_ms);
    const int32_t queued = Enqueue(channel, data, flags, timeout_ms);
    guard.unlock();
    if (queued == ARTI_OK) comm_thread_.Wake();
    return queued;
  });
}

int32_t Mailbox::SendInTurn(Locked& guard, const Subscriber& channel, ByteView data, uint32_t flags,
                            uint32_t timeout_ms) {
  const uint64_t ticket = tickets_.emplace_back(++last_ticket_);
  const ScopeExit pass_turn([&] {
    if (!guard) guard.lock();
    std::erase(tickets_, ticket);
    turn_passed_.notify_all();
  });
  turn_passed_.wait(guard, [&] { return tickets_.front() == ticket || channel.closed; });

  const int32_t queued = Enqueue(channel, data, flags, timeout_ms);
  if (comm_error_ == ARTI_OK || channel.closed) {
    return queued == ARTI_OK ? AwaitAnswer(guard, channel, timeout_ms) : queued;
  }
  if (queued == ARTI_OK) {
    requests_.back().abandoned = true;
    guard.unlock();
    comm_thread_.Wake();
  }
  return ARTI_ERR_FAILED;
}

int32_t Mailbox::Enqueue(const Subscriber& channel, ByteView data, uint32_t flags,
                         uint32_t timeout_ms) {
  if (channel.closed) return ARTI_ERR_BAD_CHANNEL;
  if (requests_.size() == kMaxRequests) return ARTI_ERR_QUEUE_FULL;
  if (IsSynchronous(flags) && !requests_.empty()) return ARTI_ERR_BUSY;
  spare_request_.assign(data.begin(), data.end());
  requests_.push_back({&channel, channel.route, flags, timeout_ms, std::move(spare_request_)});
  return ARTI_OK;
}

int32_t Mailbox::AwaitAnswer(Locked& guard, const Subscriber& channel, uint32_t timeout_ms) {
  const platform::Deadline deadline(WithGrace(timeout_ms));
  outcome_.reset();
  const ScopeExit give_up([&] {
    // A task that is ended in its wait gets here without the lock.
    if (!guard) guard.lock();
    // The request stays queued, so that the link reads its late reply and keeps in step.
    // After a close it may be served already, and the head be another channel's.
    if (outcome_ || requests_.empty() || requests_.front().channel != &channel) return;
    requests_.front().abandoned = true;
  });

  guard.unlock();
  comm_thread_.Wake();
  while (true) {
    const bool woken = comm_error_ == ARTI_OK && !channel.closed &&
                       platform::WaitUnlessStopped(answered_, deadline.remaining_ms(), true);
    guard.lock();
    if (outcome_ || !woken) return outcome_.value_or(ARTI_ERR_FAILED);
    guard.unlock();
  }
}

int32_t Mailbox::GetState(const Subscriber& channel) const {
  const std::lock_guard guard(mutex_);
  const auto message = std::ranges::find(messages_, &channel, &ARTIMessage::channel);
  if (message != messages_.end()) return message->kind;
  const auto request = std::ranges::find(requests_, &channel, &ARTIRequest::channel);
  return request != requests_.end() ? ARTI_STATE_PENDING : ARTI_STATE_IDLE;
}

void Mailbox::Forget(const Subscriber& channel) {
  const std::lock_guard guard(mutex_);
  std::erase_if(messages_, [&](const ARTIMessage& message) { return message.channel == &channel; });
  for (ARTIRequest& request : requests_) {
    if (request.channel == &channel) request.channel = nullptr;
  }
  turn_passed_.notify_all();
  answered_.Set();
}

bool Mailbox::TakeRequest(ARTIRequest* request) {
  const std::lock_guard guard(mutex_);
  if (requests_.empty()) return false;
  spare_request_ = std::move(request->data);
  ARTIRequest& head = requests_.front();
  *request = {head.channel, head.route, head.flags, head.timeout_ms, std::move(head.data)};
  return true;
}

void Mailbox::PostNotification(size_t bytes_sent) {
  const std::lock_guard guard(mutex_);
  Post({.kind = ARTI_STATE_NOTIFICATION, .status = {ARTI_OK, static_cast<int32_t>(bytes_sent)}});
}

void Mailbox::PostReply(ByteVector* reply) {
  Locked guard(mutex_);
  Conclude(guard, {.kind = ARTI_STATE_REPLY,
                   .flags = requests_.front().flags,
                   .data = std::exchange(*reply, std::move(spare_reply_))});
}

void Mailbox::PostError(ARTIErrorCode error) {
  Locked guard(mutex_);
  comm_error_ = error;
  Conclude(guard, {.kind = ARTI_STATE_ERROR, .status = {error, 0}});
}

void Mailbox::SetCommError(ARTIErrorCode error) {
  comm_error_ = error;
  answered_.Set();
}

void Mailbox::Clear() {
  const std::lock_guard guard(mutex_);
  requests_.clear();
  messages_.clear();
}

// What comes for an abandoned request could pass for the answer to a later one, so it is dropped.
bool Mailbox::Post(ARTIMessage message) {
  if (requests_.empty() || requests_.front().abandoned) return false;
  message.channel = requests_.front().channel;
  if (message.channel == nullptr || messages_.size() == kMaxMessages) return false;
  messages_.push_back(std::move(message));
  return true;
}

// In one step, or a caller that polls could find neither its request nor the answer.
void Mailbox::Conclude(Locked& guard, ARTIMessage answer) {
  const ARTIRequest& head = requests_.front();
  const bool awaited = head.channel != nullptr && !head.abandoned && IsSynchronous(head.flags);
  const bool posted = Post(std::move(answer));
  requests_.erase(requests_.begin());
  if (!awaited) return;
  outcome_ = posted ? ARTI_OK : ARTI_ERR_FAILED;
  guard.unlock();
  answered_.Set();
}

}  // namespace obrinda::arti
