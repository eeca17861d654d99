// A task's record together with its thread, and the list of all tasks. A task stays listed until it
// is released and its thread has been joined, so that thread can always reach its record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "components/systask/systask.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace obrinda {

class TaskControl : Pinned {
 public:
  using Ref = std::shared_ptr<TaskControl>;
  using Body = std::function<void(TaskControl& task)>;

  struct Setup {
    std::string_view name;
    TaskFunction function = nullptr;
    void* parameter = nullptr;
    uint32_t interval_us = 0;
    ExceptionHandler exception_handler = nullptr;
    // Set with the exit flag, until the task is released. Only a Task has one.
    platform::Event* wake = nullptr;
  };

  // Both throw std::bad_alloc. The task is listed and suspended, and no listener has heard of it;
  // whether the platform gave it a thread, thread().created() tells.
  static Ref Create(const Setup& setup, Body body);
  explicit TaskControl(const Setup& setup);

  // These find no released task.
  static Ref Find(Handle task);
  static Ref FindByOSHandle(Handle os_handle);
  static Ref FindCurrent();
  // Released or not.
  static Ref FindAny(bool (*matches)(const TaskControl& task));

  // Joins and frees the released tasks whose threads have finished.
  static void Sweep();

  static void CreateEvents();
  static void DeleteEvents();

  Handle handle() { return &record_; }
  TaskRecord& record() { return record_; }
  platform::Thread& thread() { return thread_; }
  const platform::Thread& thread() const { return thread_; }

  bool Has(TaskFlag flag) const { return (record_.flags & flag) != 0; }
  void Set(TaskFlag flag) { record_.flags |= flag; }
  void Clear(TaskFlag flag) { record_.flags &= ~flag; }
  bool released() const { return record_.os_handle == nullptr; }
  bool exit_requested() const { return record_.info.exit != 0; }
  // The library's own tasks are never terminated.
  bool foreign() const { return foreign_; }

  // Gives the new task its priority and tells the listeners of it.
  void Announce(uint32_t priority);
  ResultCode SetPriority(uint32_t priority);

  ResultCode Suspend();
  void Resume();
  void RequestExit();
  // Makes the handle invalid and tells the listeners, once. A thread that still runs goes on.
  void Release();

  // For the task's thread. Empty when the code returned; after a processor fault, which only a task
  // with a handler survives, the result of raising it.
  std::optional<ResultCode> RunGuarded(const std::function<void()>& code);
  void NoteException(const ExceptionContext& context);

 private:
  TaskRecord record_{};
  const bool foreign_;

  // Guards wake_ and the record's context, and keeps its suspended flag in step with the thread.
  // Only the platform's locks are taken under it.
  std::mutex mutex_;
  platform::Event* wake_;

  std::optional<platform::FaultTrap> trap_;
  platform::Thread thread_;
};

}  // namespace obrinda
