// The thread that reads a cyclic list again and again.
#include <algorithm>
#include <cinttypes>

#include "components/sysevent/sysevent.h"
#include "plc/velmor/connection.h"
#include "support/text.h"

namespace obrinda {
namespace {

using Reply = CycContent::Reply;

// How many update periods pass before a list is read although its event has not come.
constexpr uint64_t kMaxPeriodsPerEvent = 5;
constexpr uint32_t kListBusyPauseMs = 1;
constexpr uint64_t kPercent = 100;

void AwaitNextPass(Task& task, const UpdateEvent* event, uint32_t rate, uint32_t start) {
  if (event == nullptr) {
    task.Sleep(ComputeWaitTime(rate, start, platform::TickCount()));
  } else if (!task.stopping()) {
    SysEventWait(event->handle(),
                 std::min<uint64_t>(kMaxPeriodsPerEvent * rate, platform::kForever));
  }
}

}  // namespace

void Connection::StartUpdateThread(const ListRef& list) {
  StopUpdateThread(*list);
  list->task = StartThread(Format("%s_UpdateThread%" PRIuPTR, config_.name.c_str(), list->handle),
                           [this, list](Task& task) { RunUpdateThread(task, *list); });
  if (!list->task) return;
  list->has_update_thread = list->updating = true;
  Log(kLogDebug, "UPDATE THREAD %" PRIuPTR " started with PRIORITY %u\n", list->handle,
      kThreadPriority);
  // The list's reads keep the line busy.
  keep_alive_enabled_ = false;
}

void Connection::RetryUpdateThread(const ListRef& list) {
  const OnlineAccess access(*this, nullptr, 0);
  if (access && list->on_device && !list->task && state_ == STATE_RUNNING) StartUpdateThread(list);
}

void Connection::SetUpdateThreadExit(CycVarList& list) {
  list.updating = false;
  list.task->RequestStop();
  if (list.update_event) SysEventSet(list.update_event->handle());
}

void Connection::StopUpdateThread(CycVarList& list) {
  if (!list.task) return;
  SetUpdateThreadExit(list);
  StopThread(std::move(list.task));
}

void Connection::RunUpdateThread(Task& task, CycVarList& list) {
  for (Pass pass = Pass::kDone; pass != Pass::kLast;) {
    const uint32_t start = platform::TickCount();
    std::shared_ptr<UpdateEvent> event;
    {
      const OnlineAccess access(*this, &task);
      if (!access) return;
      pass = UpdatePass(list);
      if (task.stopping()) return;
      list.updating = pass != Pass::kLast;
      event = list.update_event;
      if (pass == Pass::kDone && state_ == STATE_RUNNING && config_.reconnecttime != 0) {
        list.operating_rate = (platform::TickCount() - start) * kPercent / list.update_rate;
      }
    }
    if (pass == Pass::kListBusy) task.Sleep(kListBusyPauseMs);
    if (pass == Pass::kDone) AwaitNextPass(task, event.get(), list.update_rate, start);
  }
}

// The list's lock is only tried: its holder may be waiting for the online access. It is held for
// the request as well, since that is when the devices fill in the values.
Connection::Pass Connection::UpdatePass(CycVarList& list) {
  if (!list.valid || !list.on_device) return Pass::kLast;
  if (state_ != STATE_RUNNING) return Pass::kDone;
  LooseGuard guard(list.lock, std::try_to_lock);
  if (!guard) return Pass::kListBusy;

  if (list.content.reply == Reply::kNone) {
    if (const DeviceResult failure = RequestValues(list, guard)) return FailPass(list, failure);
    if (!guard && !guard.try_lock()) return Pass::kListBusy;
  }
  // A reply that does not come is no sign that the connection is gone.
  if (std::exchange(list.content.reply, Reply::kNone) == Reply::kMissed) {
    return FailPass(list, kDeviceOk);
  }

  bool changed = false;
  if (const DeviceResult failure = TakeValues(list.content, &changed)) {
    return FailPass(list, failure);
  }
  if (changed) NotifyDataChanged(list);
  NotifyUpdateReady(list);
  return Pass::kDone;
}

// Gives up the list's lock when the reply has to be awaited.
DeviceResult Connection::RequestValues(CycVarList& list, LooseGuard& list_guard) {
  CycContent& content = list.content;
  if (!content.device_reports_changes) content.SaveOldValues();
  const bool changes_only = check_data_change_on_plc_ && content.values != nullptr;
  bool done = false;
  list.completed.Reset();
  const DeviceResult result = Ask(&CPLCComBase::SendVarList, content.device_list.get(),
                                  &list.completed, &list.lock, &done, changes_only);
  if (result != kDeviceOk) return result;
  if (!done) {
    list_guard.unlock();
    done = disconnects_ == 0 && list.completed.Wait(config_.timeout) && disconnects_ == 0;
  }
  content.reply = done ? Reply::kArrived : Reply::kMissed;
  return kDeviceOk;
}

DeviceResult Connection::TakeValues(CycContent& content, bool* changed) {
  DeviceVarList* list = content.device_list.get();
  if (check_data_change_on_plc_) {
    const uint32_t* indexes = nullptr;
    uint32_t count = 0;
    const DeviceResult result = Ask(&CPLCComBase::GetVarListChanges, list, &content.values,
                                    &content.count, &indexes, &count);
    if (result == kDeviceOk) {
      content.device_reports_changes = true;
      *changed = content.BuildChangedListFromDevice({indexes, count});
    }
    if (result != kDeviceNotSupported) return result;
  }
  const DeviceResult result =
      Ask(&CPLCComBase::GetVarListValues, list, &content.values, &content.count);
  if (result == kDeviceOk) *changed = content.DetectChangedValues();
  return result;
}

Connection::Pass Connection::FailPass(CycVarList& list, DeviceResult failure) {
  // They can still be read, but nothing will ever bring them up to date.
  list.content.InvalidateValues();
  Conclude(failure);
  return Pass::kLast;
}

void Connection::NotifyDataChanged(const CycVarList& list) {
  if (list.valid && list.content.data_changed != nullptr) {
    list.content.data_changed->Notify(owner_, NOTIFY_DATA_CHANGED,
                                      static_cast<intptr_t>(list.handle));
  }
}

// A list has no values when the callback before has defined it anew.
void Connection::NotifyUpdateReady(const CycVarList& list) {
  if (list.valid && list.content.update_ready != nullptr && list.content.values != nullptr) {
    list.content.update_ready->Notify(owner_, NOTIFY_UPDATE_READY,
                                      static_cast<intptr_t>(list.handle));
  }
}

}  // namespace obrinda
