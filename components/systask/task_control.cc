#include "components/systask/task_control.h"

#include <algorithm>
#include <vector>

#include "components/cm/component.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/sysexcept/jump_buffers.h"
#include "components/systask/priority.h"
#include "support/text.h"

namespace obrinda {
namespace {

using platform::ShelteredGuard;

constexpr uint16_t kEventParameterId = 1;
constexpr uint16_t kEventParameterVersion = 1;

constinit ProvidedEvent g_created(kEventTaskCreated, ComponentId::kSysTask);
constinit ProvidedEvent g_released(kEventTaskReleased, ComponentId::kSysTask);

// Only the platform's locks are taken under it.
constinit std::mutex g_mutex;
// There while it has a task, since a thread may outlast any hook. Guarded by g_mutex.
constinit ComponentState<std::vector<TaskControl::Ref>> g_tasks;

void Post(const ProvidedEvent& event, Handle task) {
  TaskEventParameter parameter{task};
  event.Post(kEventParameterId, kEventParameterVersion, &parameter);
}

template <typename Predicate>
TaskControl::Ref FindListed(Predicate matches) {
  const ShelteredGuard guard(g_mutex);
  if (!g_tasks) return nullptr;
  const auto found = std::ranges::find_if(*g_tasks, [&](auto& task) { return matches(*task); });
  return found != g_tasks->end() ? *found : nullptr;
}

void Unlist(const TaskControl::Ref& task) {
  const ShelteredGuard guard(g_mutex);
  if (!g_tasks) return;
  std::erase(*g_tasks, task);
  if (g_tasks->empty()) g_tasks.Destroy();
}

}  // namespace

TaskControl::TaskControl(const Setup& setup) : foreign_(setup.wake == nullptr), wake_(setup.wake) {
  record_.os_handle = &thread_;
  record_.flags = kTaskSuspended;
  record_.info.task = handle();
  record_.info.interval_us = setup.interval_us;
  record_.info.parameter = setup.parameter;
  record_.interval_us = setup.interval_us;
  record_.function = setup.function;
  CopyText(record_.name, setup.name);
  record_.exception_handler = setup.exception_handler;
  if (setup.exception_handler != nullptr) trap_.emplace();
}

TaskControl::Ref TaskControl::Create(const Setup& setup, Body body) {
  const platform::Shelter shelter;
  Ref task = std::make_shared<TaskControl>(setup);
  std::function<void()> main = [&self = *task, body = std::move(body)] { body(self); };

  // Room first: once there is a thread, nothing may fail.
  const ShelteredGuard guard(g_mutex);
  if (!g_tasks) g_tasks.Create();
  g_tasks->push_back(task);
  task->thread_.Create(setup.name, std::move(main));
  return task;
}

TaskControl::Ref TaskControl::Find(Handle task) {
  return FindListed([&](TaskControl& each) { return each.handle() == task && !each.released(); });
}

TaskControl::Ref TaskControl::FindByOSHandle(Handle os_handle) {
  if (!IsValid(os_handle)) return nullptr;
  return FindListed([&](TaskControl& each) { return each.record_.os_handle == os_handle; });
}

TaskControl::Ref TaskControl::FindCurrent() {
  return FindListed(
      [](TaskControl& each) { return each.thread_.IsCurrent() && !each.Has(kTaskEnded); });
}

TaskControl::Ref TaskControl::FindAny(bool (*matches)(const TaskControl&)) {
  return FindListed(matches);
}

void TaskControl::Sweep() {
  const auto is_over = [](TaskControl& each) { return each.released() && each.thread_.finished(); };
  while (const Ref task = FindListed(is_over)) {
    task->thread_.Join();
    Unlist(task);
  }
}

void TaskControl::CreateEvents() {
  g_created.Create();
  g_released.Create();
}

void TaskControl::DeleteEvents() {
  g_released.Delete();
  g_created.Delete();
}

void TaskControl::Announce(uint32_t priority) {
  SetPriority(priority);
  Post(g_created, handle());
}

ResultCode TaskControl::SetPriority(uint32_t priority) {
  record_.priority = priority;
  const uint32_t os_priority = PlatformPriority(priority);
  if (!thread_.SetPriority(os_priority)) return ERR_FAILED;
  record_.os_priority = os_priority;
  return ERR_OK;
}

ResultCode TaskControl::Suspend() {
  // A task that suspends itself comes to rest when the guard has given up the mutex.
  const ShelteredGuard guard(mutex_);
  if (Has(kTaskSuspended)) return ERR_OK;
  if (!thread_.Suspend()) return ERR_FAILED;
  Set(kTaskSuspended);
  return ERR_OK;
}

void TaskControl::Resume() {
  const ShelteredGuard guard(mutex_);
  Clear(kTaskSuspended);
  thread_.Resume();
}

void TaskControl::RequestExit() {
  const ShelteredGuard guard(mutex_);
  record_.info.exit = 1;
  if (wake_ != nullptr) wake_->Set();
  if (foreign_) return;
  // Its owner is going to wait for it without a limit.
  Clear(kTaskSuspended);
  thread_.ResumeForGood();
}

void TaskControl::Release() {
  {
    const ShelteredGuard guard(mutex_);
    if (released()) return;
    Set(kTaskEnded);
    record_.os_handle = nullptr;
    wake_ = nullptr;
    // Without a handle nobody could resume it.
    thread_.ResumeForGood();
  }
  jump_buffers::Disown(handle());
  Post(g_released, handle());
}

std::optional<ResultCode> TaskControl::RunGuarded(const std::function<void()>& code) {
  if (!trap_) {
    code();
    return std::nullopt;
  }
  const std::optional<platform::Fault> fault = trap_->Run(code);
  if (!fault) return std::nullopt;
  return SysExceptGenerateException(&thread_, fault->code, /*map=*/1, fault->context);
}

void TaskControl::NoteException(const ExceptionContext& context) {
  const ShelteredGuard guard(mutex_);
  record_.exception_context = context;
  Set(kTaskExceptionPending);
}

}  // namespace obrinda
