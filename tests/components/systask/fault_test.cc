#include <csetjmp>
#include <csignal>

#include "tests/components/systask/foreign_task.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::ForeignTask;

std::atomic<Handle> g_task;
std::atomic<uint32_t> g_code;

template <ResultCode kAnswer>
ResultCode Note(Handle task, uint32_t code, ExceptionContext) {
  g_task = task;
  g_code = code;
  return kAnswer;
}

[[gnu::no_sanitize("undefined")]] void DivideByZero() {
  volatile int zero = 0;
  volatile int seven = 7;
  seven = seven / zero;  // NOLINT(clang-analyzer-core.DivideZero)
}

// NOLINTNEXTLINE(misc-no-recursion)
[[gnu::no_sanitize("address", "undefined", "thread")]] void Descend(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  if (depth >= 0) Descend(depth + frame[0]);
}

TEST(Fault, ReachesTheTasksHandlerWithTheMappedCode) {
  const test::ScopedRuntime runtime;
  const std::pair<void (*)(), uint32_t> faults[] = {
      {test::WriteToNowhere, 0x51},
      {[] { Descend(0); }, 0x51},
#ifndef __aarch64__
      {[] { __builtin_trap(); }, 0xC000001D},
      {DivideByZero, 0x102},
#endif
  };
  for (const auto& fault : faults) {
    g_code = 0;
    const ForeignTask task({.handler = Note<ERR_EXCEPTION_HANDLED>},
                           [&](TaskInfo&) { fault.first(); });
    task.RunToEnd();
    EXPECT_EQ(g_code, fault.second);
    EXPECT_EQ(g_task, task.handle());
    EXPECT_EQ(task.record().flags, kTaskEnded | kTaskExceptionPending);
    EXPECT_NE(task.record().exception_context.program_counter, 0u);
    EXPECT_NE(task.record().exception_context.stack_pointer, 0u);
  }
}

TEST(Fault, ThatNobodyHandlesLeavesTheTaskSuspended) {
  const test::ScopedRuntime runtime;
  const ForeignTask task({.handler = Note<ERR_OK>}, [](TaskInfo&) { test::WriteToNowhere(); });
  task.Start();
  ASSERT_TRUE(test::Eventually([&] { return task.Has(kTaskSuspended); }));
  EXPECT_EQ(g_code, 0x51u);
  EXPECT_EQ(SysTaskJoin(task.handle(), 20), ERR_TIMEOUT);
  task.RunToEnd();
}

TEST(Fault, ElsewhereGoesToTheHostsHandlerWhichIsPutBack) {
  static sigjmp_buf after_fault;
  struct sigaction host {};
  struct sigaction before {};
  host.sa_handler = [](int) { siglongjmp(after_fault, 1); };
  sigaction(SIGSEGV, &host, &before);
  {
    const test::ScopedRuntime runtime;
    const ForeignTask guarded({.handler = Note<ERR_OK>}, ForeignTask::Idle);
    guarded.Start();
    g_code = 0;
    const ForeignTask unguarded([](TaskInfo&) {
      if (sigsetjmp(after_fault, 1) != 0) return;
      test::WriteToNowhere();
      ADD_FAILURE() << "no fault";
    });
    unguarded.RunToEnd();
    EXPECT_EQ(g_code, 0u);
  }
  struct sigaction after {};
  sigaction(SIGSEGV, &before, &after);
  EXPECT_EQ(after.sa_handler, host.sa_handler);
}

}  // namespace
}  // namespace obrinda
