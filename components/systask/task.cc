#include "components/systask/task.h"

#include <cinttypes>

#include "components/cmplog/cmplog.h"
#include "components/systask/task_control.h"
#include "support/text.h"

namespace obrinda {
namespace {

using platform::ShelteredGuard;

// Keeps a body that faults at once from taking the processor and flooding the log.
constexpr uint32_t kRestartPauseMs = 100;

// The task's user parameter.
struct Job {
  Task::Options options;
  std::function<void()> body;
};

ResultCode LogException(Handle task, uint32_t, ExceptionContext context) {
  const auto& record = *static_cast<const TaskRecord*>(task);
  const Task::Options& options = static_cast<const Job*>(record.info.parameter)->options;
  LogAdd(nullptr, options.restart_after_fault, kLogException, ERR_FAILED, options.fault_info_id,
         "*EXCEPTION* <Task>%s</Task> <IP>0x%" PRIxPTR "</IP> <BP>0x%" PRIxPTR
         "</BP> <SP>0x%" PRIxPTR "</SP>",
         record.name, context.program_counter, context.base_pointer, context.stack_pointer);
  return ERR_EXCEPTION_HANDLED;
}

void RunJob(TaskControl& task, Job& job, Task& owner) {
  // What the body has captured goes on this thread, and so before Join returns.
  const std::function<void()> body = std::move(job.body);
  task.Set(kTaskInBody);
  while (task.RunGuarded(body) && owner.Sleep(kRestartPauseMs)) task.Clear(kTaskExceptionPending);
  task.Clear(kTaskInBody);
  task.Set(kTaskEnded);
}

TaskControl::Ref CreateTask(const std::shared_ptr<Job>& job, Task& owner, platform::Event& wake) {
  const bool restarts = job->options.restart_after_fault != ComponentId::kNone;
  return TaskControl::Create({.name = TextOf(job->options.name),
                              .parameter = job.get(),
                              .exception_handler = restarts ? LogException : nullptr,
                              .wake = &wake},
                             [job, &owner](TaskControl& task) { RunJob(task, *job, owner); });
}

}  // namespace

Task::~Task() {
  Stop();
  // Still there when it is the body that destroys its task.
  if (const auto run = CurrentRun()) run->Release();
}

ResultCode Task::Start(const Options& options, std::function<void()> body) {
  if (!body) return ERR_PARAMETER;
  if (IsCurrent()) return ERR_FAILED;
  const auto run = CatchingExhaustion(nullptr, [&] {
    const auto job = std::make_shared<Job>(Job{options, std::move(body)});
    // Another Start may get in between the join and the lock.
    for (;; Join()) {
      const ShelteredGuard guard(mutex_);
      if (run_) continue;
      if (std::exchange(stop_requested_, false)) wake_.Reset();
      return run_ = CreateTask(job, *this, wake_);
    }
  });
  if (!run) return ERR_NO_MEMORY;
  if (!run->thread().created()) {
    JoinRun(run);
    return ERR_FAILED;
  }
  run->Announce(options.priority);
  run->Resume();
  return ERR_OK;
}

void Task::RequestStop() { StopRun(); }

void Task::Join() { JoinRun(CurrentRun()); }

void Task::Stop() { JoinRun(StopRun()); }

ResultCode Task::SetPriority(uint32_t priority) {
  const auto run = CurrentRun();
  return run && !run->thread().finished() ? run->SetPriority(priority) : ERR_FAILED;
}

bool Task::running() const {
  const ShelteredGuard guard(mutex_);
  return run_ && !run_->thread().finished();
}

bool Task::IsCurrent() const {
  const ShelteredGuard guard(mutex_);
  return run_ && run_->thread().IsCurrent();
}

bool Task::stopping() const {
  const ShelteredGuard guard(mutex_);
  return stop_requested_ || (run_ && run_->exit_requested());
}

bool Task::Sleep(uint32_t ms) {
  const platform::Shelter shelter;
  if (!stopping()) wake_.Wait(ms);
  return !stopping();
}

void Task::Wake() {
  const platform::Shelter shelter;
  wake_.Set();
}

Task::Run Task::CurrentRun() const {
  const ShelteredGuard guard(mutex_);
  return run_;
}

Task::Run Task::StopRun() {
  const ShelteredGuard guard(mutex_);
  stop_requested_ = true;
  wake_.Set();
  if (run_) run_->RequestExit();
  return run_;
}

void Task::JoinRun(const Run& run) {
  if (!run || run->thread().IsCurrent()) return;
  run->thread().Join();
  run->Release();
  TaskControl::Sweep();

  const ShelteredGuard guard(mutex_);
  if (run_ != run) return;
  stop_requested_ = stop_requested_ || run->exit_requested();
  run_ = nullptr;
}

}  // namespace obrinda
