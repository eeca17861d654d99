// Requests that the caller has encoded itself, sent at once or by a thread from the ring.
#include <cstdlib>
#include <cstring>

#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

constinit std::atomic<uint32_t> g_last_invoke_id = 0;

// The reply is purely an output: whatever *reply held before is never read nor written through.
int HandOutReply(ByteView bytes, uint8_t** reply, uint32_t* reply_size) {
  if (reply_size != nullptr) *reply_size = bytes.size();
  if (reply == nullptr || bytes.empty()) return RESULT_OK;
  *reply = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (*reply == nullptr) {
    if (reply_size != nullptr) *reply_size = 0;
    return RESULT_FAILED;
  }
  std::memcpy(*reply, bytes.data(), bytes.size());
  return RESULT_OK;
}

}  // namespace

void Connection::StartAsyncMgrThread() {
  if (async_task_ || state_ != STATE_RUNNING) return;
  async_task_ = StartThread(ring_plc_name_ + "_AsyncMgrThread",
                            [this](Task& task) { RunAsyncMgrThread(task); });
}

void Connection::StopAsyncMgrThread() {
  LooseGuard guard(ring_lock_);
  std::unique_ptr<Task> task = std::move(async_task_);
  guard.unlock();
  StopThread(std::move(task));
}

void Connection::RunAsyncMgrThread(Task& task) {
  bool sent = false;
  do {
    const OnlineAccess access(*this, &task);
    if (!access || state_ != STATE_RUNNING) return;
    sent = SendQueuedService();
  } while (sent || task.Sleep(platform::kForever));
}

bool Connection::SendQueuedService() {
  LooseGuard guard(ring_lock_);
  AsyncServiceRequest* slot = ring_.NextToSend();
  if (slot == nullptr) return false;
  guard.unlock();

  uint8_t* reply = nullptr;
  slot->result = owner_->SyncSendService(slot->request.data(), slot->request.size(), &reply,
                                         &slot->reply_size);
  slot->reply.reset(reply);
  CNotifyCallback* callback = slot->callback;
  const uint32_t invoke_id = slot->invoke_id;

  guard.lock();
  ring_.MarkSent();
  guard.unlock();
  // The state's callback may have ended the connection meanwhile.
  if (callback != nullptr && device_) {
    callback->Notify(owner_, NOTIFY_ASYNC_REPLY, static_cast<intptr_t>(invoke_id));
  }
  return true;
}

}  // namespace obrinda

using obrinda::Operation;

int CVelmor::SyncSendService(const void* request, uint32_t size, uint8_t** reply,
                             uint32_t* reply_size) {
  const Operation op(
      connection_, "SyncSendService(pbySend=0x%p, ulSendSize=%u, ppbyRecv=0x%p, pulRecvSize=0x%p)",
      request, size, reply, reply_size);
  // So that the caller may free it whatever the answer.
  if (reply != nullptr) *reply = nullptr;
  if (request == nullptr || size == 0) return op.Answer(RESULT_INVALID_PARAMETER);

  const uint32_t start = obrinda::platform::TickCount();
  obrinda::ByteVector bytes;
  const int failure = op->WhileRunning([&]() -> int {
    const obrinda::DeviceResult result =
        op->Ask(&obrinda::CPLCComBase::SendService, obrinda::AsBytes(request, size), &bytes);
    if (result != obrinda::kDeviceException) {
      op->Log(obrinda::kLogDebug, "SyncSendService(ulSendSize=%u): at %u\n", size,
              obrinda::platform::TickCount() - start);
      return op->Conclude(result);
    }
    op->HandleDeviceResult(result);
    op->LogFailure(obrinda::kLogException,
                   "CVelmor::SyncSendService(pbySend=0x%p, ulSendSize=%u, ppbyRecv=0x%p, "
                   "pulRecvSize=0x%p)",
                   request, size, reply, reply_size);
    return RESULT_EXCEPTION;
  });
  if (failure == RESULT_OK) return op.Answer(obrinda::HandOutReply(bytes, reply, reply_size));
  if (reply_size != nullptr) *reply_size = 0;
  return op.Answer(failure);
}

int CVelmor::AsyncSendService(uint32_t* invoke_id, const void* request, uint32_t size,
                              CNotifyCallback* replied) {
  const Operation op(connection_,
                     "AsyncSendService(piInvokeId=0x%p, pbySend=0x%p, ulSendSize=%u, pCallback=%p)",
                     invoke_id, request, size, replied);
  if (invoke_id == nullptr || request == nullptr || size == 0) {
    return op.Answer(RESULT_INVALID_PARAMETER);
  }
  return op.Answer(obrinda::CatchingExhaustion(RESULT_FAILED, [&] {
    const obrinda::Guard guard(op->ring_lock_);
    op->StartAsyncMgrThread();
    if (op->ring_.full()) return RESULT_NO_OBJECT;
    const obrinda::ByteView bytes = obrinda::AsBytes(request, size);
    *invoke_id = ++obrinda::g_last_invoke_id;
    op->ring_.Queue(
        {.invoke_id = *invoke_id, .callback = replied, .request = {bytes.begin(), bytes.end()}});
    if (op->async_task_) op->async_task_->Wake();
    return RESULT_OK;
  }));
}

int CVelmor::AsyncGetServiceReply(uint32_t* invoke_id, uint8_t** reply, uint32_t* reply_size,
                                  int* service_result) {
  const Operation op(connection_,
                     "AsyncGetServiceReply(piInvokeId=0x%p, ppbyRecv=0x%p, pulRecvSize=0x%p, "
                     "plServiceResult=0x%p)",
                     invoke_id, reply, reply_size, service_result);
  if (invoke_id == nullptr || reply == nullptr || reply_size == nullptr) {
    return op.Answer(RESULT_INVALID_PARAMETER);
  }
  const obrinda::Guard guard(op->ring_lock_);
  if (op->ring_.empty()) return op.Answer(RESULT_NO_OBJECT);
  const auto done = op->ring_.Collect();
  if (!done) return op.Answer(RESULT_NO_UPDATE);

  *invoke_id = done->invoke_id;
  if (done->reply && *reply != nullptr && *reply_size >= done->reply_size) {
    std::memcpy(*reply, done->reply.get(), done->reply_size);
  }
  *reply_size = done->reply_size;
  if (service_result != nullptr) *service_result = done->result;
  return op.Answer(RESULT_OK);
}
