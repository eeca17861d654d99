// Tasks as a module makes them, with a lambda for the task function.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "components/systask/systask.h"
#include "support/scope.h"

namespace obrinda::test {

// For the time-outs that are not the subject.
inline constexpr uint32_t kLongMs = 60'000;

// Begins suspended. Declare it after what its body uses.
class ForeignTask : Pinned {
 public:
  using Body = std::function<void(TaskInfo& info)>;

  struct Options {
    const char* name = "Foreign";
    uint32_t priority = 128;
    uint32_t interval_us = 0;
    ExceptionHandler handler = nullptr;
  };

  explicit ForeignTask(Body body) : ForeignTask(Options{}, std::move(body)) {}
  ForeignTask(const Options& options, Body body) : body_(std::move(body)) {
    ResultCode result = ERR_FAILED;
    handle_ = SysTaskCreate(options.name, Main, this, options.priority, options.interval_us, 0,
                            options.handler, &result);
    EXPECT_EQ(result, ERR_OK);
  }
  ~ForeignTask() {
    SysTaskResume(handle_);
    SysTaskExit(handle_, kLongMs);
  }

  Handle handle() const { return handle_; }
  const TaskRecord& record() const { return *static_cast<TaskRecord*>(handle_); }
  bool Has(TaskFlag flag) const { return (record().flags & flag) != 0; }

  void Start() const { EXPECT_EQ(SysTaskResume(handle_), ERR_OK); }
  void RunToEnd() const {
    Start();
    EXPECT_EQ(SysTaskJoin(handle_, kLongMs), ERR_OK);
  }

  static void Idle(TaskInfo& info) {
    while (info.exit == 0) SysTaskWaitSleep(info.task, 1);
  }

 private:
  static uint32_t Main(TaskInfo* info) {
    static_cast<ForeignTask*>(info->parameter)->body_(*info);
    return SysTaskEnd(info->task, 0);
  }

  Body body_;
  Handle handle_;
};

// The sanitizers would report these before the processor does.
[[gnu::no_sanitize("address", "undefined", "thread")]] inline void WriteToNowhere() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;  // NOLINT(clang-analyzer-core.NullDereference)
}

}  // namespace obrinda::test
