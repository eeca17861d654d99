#include "arti/driver/driver.h"

#include <algorithm>

namespace obrinda::arti {
namespace {

constexpr uint32_t kCommThreadPriority = 128;
constexpr uint32_t kInterruptAgainMs = 5;
// The reply grows with the bytes that come, not with those that are announced.
constexpr size_t kReplyGrowth = 0x20000;

}  // namespace

ARTIDriver::ARTIDriver(const Target& target, const Protocol& protocol)
    : target_(target),
      protocol_(protocol),
      block_size_(protocol.block_size),
      buffer_size_(protocol.buffer_size) {}

Match ARTIDriver::Matches(const Target& target) const {
  return target.driver_type == GetType() ? MatchesLine(target) : Match::kOtherType;
}

int32_t ARTIDriver::Open() {
  const std::lock_guard guard(opening_);
  if (open_) return ARTI_OK;
  if (mailbox_.GetCommError() != ARTI_OK) return ARTI_ERR_FAILED;
  exiting_ = false;
  exit_requested_.Reset();
  thread_ended_.Reset();
  open_ = CatchingExhaustion(false, [this] {
    return OpenTransport() && comm_thread_.Start({"CommThread", kCommThreadPriority},
                                                 [this] { CommThreadEntry(); }) == ERR_OK;
  });
  if (open_) return ARTI_OK;
  CloseTransport();
  mailbox_.SetCommError(ARTI_ERR_COMM_FATAL);
  return ARTI_ERR_FAILED;
}

void ARTIDriver::Close() {
  const std::lock_guard guard(opening_);
  if (!std::exchange(open_, false)) return;
  exiting_ = true;
  exit_requested_.Set();
  comm_thread_.RequestStop();
  // A serial transfer that begins just after the interrupt would wait out its time.
  do {
    Interrupt();
  } while (!thread_ended_.Wait(kInterruptAgainMs) && comm_thread_.running());
  comm_thread_.Join();
  CloseTransport();
  mailbox_.Clear();
}

void ARTIDriver::Detach(Subscriber& channel) {
  channel.closed = true;
  mailbox_.Forget(channel);
  access_.Forget(channel);
}

void ARTIDriver::SetSizes(int32_t block_size, int32_t buffer_size) {
  if (block_size <= 0) block_size = protocol_.block_size;
  if (buffer_size <= 0) buffer_size = protocol_.buffer_size;
  buffer_size_ = buffer_size;
  block_size_ = std::min(block_size, buffer_size);
}

int32_t ARTIDriver::SetThreadPriority(uint8_t priority) {
  return comm_thread_.SetPriority(priority) == ERR_OK ? ARTI_OK : ARTI_ERR_FAILED;
}

void ARTIDriver::CommThreadEntry() {
  const ScopeExit end([this] { EndThread(); });
  Run();
}

void ARTIDriver::EndThread() { thread_ended_.Set(); }

void ARTIDriver::Run() {
  ARTIRequest request;
  ByteVector reply;
  while (comm_thread_.Sleep(platform::kForever)) {
    while (!exiting_ && mailbox_.TakeRequest(&request)) {
      if (!Serve(request, &reply) && !protocol_.outlives_failure) return;
    }
  }
  // Somebody ended the task by its handle, and no sender must wait for it.
  if (!exiting_) mailbox_.SetCommError(ARTI_ERR_COMM_FATAL);
}

bool ARTIDriver::Serve(const ARTIRequest& request, ByteVector* reply) {
  SetTransportTimeout(request.timeout_ms);
  reply->clear();
  const ARTIErrorCode error = CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&]() -> ARTIErrorCode {
    return Exchange(request, reply) ? ARTI_OK : ARTI_ERR_COMM_FATAL;
  });
  if (exiting_) return false;
  if (error == ARTI_OK) {
    mailbox_.PostReply(reply);
  } else {
    mailbox_.PostError(error);
  }
  return error == ARTI_OK;
}

bool ARTIDriver::Pause(uint32_t ms) { return !exiting_ && !exit_requested_.Wait(ms); }

ByteVector* ARTIDriver::NewFrame() {
  frame_.clear();
  frame_sent_ = 0;
  return &frame_;
}

bool ARTIDriver::SendFrame() {
  while (frame_sent_ < frame_.size()) {
    const size_t sent = SendRaw(ByteView(frame_).subspan(frame_sent_));
    if (sent == 0) return false;
    frame_sent_ += sent;
  }
  frame_sent_ = 0;
  return true;
}

bool ARTIDriver::ReceiveData(uint32_t size, ByteVector* reply) {
  if (size > kMaxReplySize - reply->size()) return false;
  for (size_t left = size; left > 0;) {
    const size_t piece = std::min(left, kReplyGrowth);
    reply->resize(reply->size() + piece);
    if (!ReceivePart(ByteSpan(*reply).last(piece))) return false;
    left -= piece;
  }
  return true;
}

}  // namespace obrinda::arti
