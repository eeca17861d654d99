#include "components/cmpgwclientcommdrvshm/driver.h"

#include "components/cmplog/cmplog.h"
#include "components/sysevent/sysevent.h"

namespace obrinda::gateway_shm {
namespace {

constexpr ComponentId kId = ComponentId::kCmpGwClientCommDrvShm;
constexpr uint32_t kCyclesPerStep = 47;
constexpr uint32_t kAcceptTimeoutMs = 5000;
constexpr uint32_t kPollPriority = 95;
constexpr uint32_t kPollIntervalMs = 1;

}  // namespace

void Log(uint32_t log_class, ResultCode error_id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, kId, log_class, error_id, 0, format, args);
  va_end(args);
}

bool Driver::OpenServiceArea() {
  ResultCode result = ERR_OK;
  if (!service_)
    service_ = SharedMemory::Open(kServiceAreaName, sizeof(GatewayServiceArea), &result);
  if (!service_) {
    Log(kLogDebug, result, "Could not open sharedmemory (name = %s).", kServiceAreaName);
    return false;
  }
  return service_.As<GatewayServiceArea>().IsAvailable();
}

Slot& Driver::SlotOf(uint32_t number) const {
  return service_.As<GatewayServiceArea>().slots[number];
}

ResultCode Driver::BeginConnect(GWClientAsyncInfo* completion) {
  if (completion == nullptr) {
    Log(kLogError, ERR_FAILED, "Synchronous calls to BeginConnect not yet supported.");
    return ERR_FAILED;
  }
  const Guard guard(lock_);
  if (!OpenServiceArea()) {
    Log(kLogError, ERR_FAILED, "Service shared memory not available.");
    return ERR_FAILED;
  }
  for (uint32_t number = 0; number < kSlotCount; ++number) {
    if (connections_[number].phase != Phase::kFree) continue;
    if (!SlotOf(number).Change(SlotState::kFree, SlotState::kRequested)) continue;
    completion->request_id = number;
    completion->event = SysEventCreate(nullptr, nullptr);
    connections_[number] = {.phase = Phase::kRequested, .completion = *completion};
    return ERR_PENDING;
  }
  return ERR_NO_FREE_ENTRY;
}

ResultCode Driver::EndConnect(uint32_t number, Word* connection) {
  LooseGuard guard(lock_);
  if (number >= kSlotCount || connections_[number].completion.event == nullptr)
    return ERR_PARAMETER;
  Connection& it = connections_[number];
  const Handle event = it.completion.event;
  guard.unlock();
  SysEventWait(event, platform::kForever);
  guard.lock();
  SysEventDelete(std::exchange(it.completion.event, nullptr));
  const ResultCode result = it.result;
  if (result != ERR_OK) it = {};
  if (result == ERR_OK) *connection = number;
  return result;
}

std::optional<ResultCode> Driver::AdvanceConnect(uint32_t number) {
  Connection& it = connections_[number];
  if (it.phase == Phase::kRequested) {
    ResultCode result = ERR_OK;
    // A gateway that starts anew frees every slot.
    if (SlotOf(number).state != SlotState::kRequested) return ERR_FAILED;
    it.link = Link::Create(SlotOf(number), number, &result);
    if (!it.link) Log(kLogError, result, "Could not create sharedmem.");
    if (!it.link || !SlotOf(number).Change(SlotState::kRequested, SlotState::kAreasCreated))
      return ERR_FAILED;
    it.phase = Phase::kConnecting;
    it.accept_deadline = platform::Deadline(kAcceptTimeoutMs);
  } else if (it.phase == Phase::kConnecting) {
    const SlotState state = SlotOf(number).state;
    if (state == SlotState::kConnected) return ERR_OK;
    if (state != SlotState::kAreasCreated || it.accept_deadline.passed()) return ERR_FAILED;
  }
  return std::nullopt;
}

void Driver::Cycle() {
  if (++cycles_ < kCyclesPerStep) return;
  cycles_ = 0;
  for (uint32_t number = 0; number < kSlotCount; ++number) {
    LooseGuard guard(lock_);
    if (!service_) return;
    const auto result = AdvanceConnect(number);
    Connection& it = connections_[number];
    if (!result) {
      // Also those of a client that has died.
      if (!IsUp(number)) SlotOf(number).Change(SlotState::kClosedByGateway, SlotState::kFree);
      continue;
    }
    it.result = *result;
    if (*result == ERR_OK) it.phase = Phase::kConnected;
    if (*result != ERR_OK) GiveBack(number);
    GWClientAsyncInfo completion = it.completion;
    guard.unlock();
    poller_.Wake();
    SysEventSet(completion.event);
    if (completion.callback != nullptr) completion.callback(&completion);
  }
}

// Only from the states in which the slot is known to be ours.
void Driver::GiveBack(uint32_t number) {
  Connection& it = connections_[number];
  if (it.phase == Phase::kFree || it.phase == Phase::kEnded) return;
  Slot& slot = SlotOf(number);
  if (it.phase == Phase::kRequested) slot.Change(SlotState::kRequested, SlotState::kFree);
  if (it.phase == Phase::kConnecting) slot.Change(SlotState::kAreasCreated, SlotState::kFree);
  if (it.phase != Phase::kRequested) slot.Change(SlotState::kConnected, SlotState::kClosedByClient);
  slot.Change(SlotState::kClosedByGateway, SlotState::kFree);
  it.link.reset();
  it.phase = Phase::kEnded;
  it.receive_reported = false;
}

bool Driver::IsUp(Word number) {
  if (number >= kSlotCount || connections_[number].phase != Phase::kConnected) return false;
  if (SlotOf(number).state == SlotState::kConnected) return true;
  GiveBack(number);
  return false;
}

ResultCode Driver::Send(Word number, ByteView data, uint32_t* sent) {
  const Guard guard(lock_);
  if (!IsUp(number)) return ERR_CONNECTION_CLOSED;
  const ResultCode result = connections_[number].link->Send(data, sent);
  if (result == ERR_OK) connections_[number].send_reported = false;
  return result;
}

ResultCode Driver::Receive(Word number, ByteSpan buffer, uint32_t* received) {
  const Guard guard(lock_);
  if (!IsUp(number)) return ERR_CONNECTION_CLOSED;
  const ResultCode result = connections_[number].link->Receive(buffer, received);
  if (result == ERR_OK) connections_[number].receive_reported = false;
  return result;
}

void Driver::Close(Word number) {
  const Guard guard(lock_);
  if (number >= kSlotCount) return;
  GiveBack(number);
  if (const Handle event = connections_[number].completion.event) SysEventDelete(event);
  connections_[number] = {};
}

void Driver::CloseAll() {
  const Guard guard(lock_);
  for (uint32_t number = 0; number < kSlotCount; ++number) {
    // The gateway reads this of every slot that has our data areas, since it may be opening them.
    const Phase phase = connections_[number].phase;
    if (phase == Phase::kConnecting || phase == Phase::kConnected) {
      for (const SlotState ours :
           {SlotState::kAreasCreated, SlotState::kConnected, SlotState::kClosedByGateway}) {
        SlotOf(number).Change(ours, SlotState::kClosedByClient);
      }
    }
    Close(number);
  }
  service_ = {};
}

bool Driver::Poll(uint32_t driver_index, uint32_t number) {
  LooseGuard guard(lock_);
  Connection& it = connections_[number];
  const bool up = IsUp(number);
  // The client learns of the end by reading.
  const bool ended = it.phase == Phase::kEnded && it.result == ERR_OK;
  const bool send = up && it.link->CanSend() && !std::exchange(it.send_reported, true);
  const bool receive =
      (ended || (up && it.link->CanReceive())) && !std::exchange(it.receive_reported, true);
  guard.unlock();
  if (send) GWClientConnectionReady(driver_index, number, kReadyToSend);
  if (receive) GWClientConnectionReady(driver_index, number, kReadyToReceive);
  return up;
}

void Driver::StartPolling(uint32_t driver_index) {
  poller_.Start({"GwClientCommDrvShm", kPollPriority, kId}, [this, driver_index] {
    bool any_up = false;
    while (poller_.Sleep(any_up ? kPollIntervalMs : platform::kForever)) {
      any_up = false;
      for (uint32_t number = 0; number < kSlotCount; ++number) any_up |= Poll(driver_index, number);
    }
  });
}

}  // namespace obrinda::gateway_shm
