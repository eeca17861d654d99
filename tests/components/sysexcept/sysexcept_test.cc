#include "components/sysexcept/sysexcept.h"

#include <vector>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "tests/components/systask/foreign_task.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::ForeignTask;

constexpr uint32_t kIntegerDivision = 0xC0000094;
constexpr ExceptionContext kContext{1, 2, 3};

std::vector<int> g_calls;

template <int kNumber, ResultCode kAnswer = ERR_OK>
ResultCode Note(Handle, uint32_t, ExceptionContext) {
  g_calls.push_back(kNumber);
  return kAnswer;
}

class SysExcept : public testing::Test {
 protected:
  SysExcept() { g_calls.clear(); }

  static ResultCode Raise() {
    return SysExceptGenerateException(kInvalidHandle, kIntegerDivision, /*map=*/1, kContext);
  }

 private:
  test::ScopedRuntime runtime_;
};

TEST(ExceptionCodes, AreMappedAndNamed) {
  const struct {
    uint32_t raised, code;
    const char* name;
  } cases[] = {{0x80000002, 0x100, "Misalignment"},
               {0xC0000005, 0x51, "AccessViolation"},
               {0xC000008E, 0x152, "FPU DivisionByZeor"},
               {0xC0000094, 0x102, "DivisionByZero"},
               {0xC0000096, 0x52, "PriviledgedInstruction"},
               {0, 0, "NoException"},
               {37, 37, "IecTaskConfigError"},
               {8192, 8192, "VendorException"}};
  char name[40];
  for (const auto& each : cases) {
    EXPECT_EQ(SysExceptMapException(each.raised), each.code);
    EXPECT_EQ(SysExceptConvertToString(each.code, name, sizeof name), ERR_OK);
    EXPECT_STREQ(name, each.name);
  }
  EXPECT_EQ(SysExceptConvertToString(16, name, 6), ERR_OK);
  EXPECT_STREQ(name, "Watch");
  EXPECT_EQ(SysExceptConvertToString(1, name, sizeof name), ERR_PARAMETER);
}

TEST_F(SysExcept, PostsTheEventAndCallsEveryHandlerInSlotOrder) {
  static ExceptionEventParameter heard;
  const EventFunction listen = [](EventParameter* event) {
    EXPECT_EQ(event->version, 2);
    heard = *static_cast<ExceptionEventParameter*>(event->parameter);
  };
  EventRegisterCallbackFunction(EventOpen(0x80001, ComponentId::kSysExcept, nullptr), listen, 0);
  for (auto* handler : {Note<1>, Note<2>, Note<3>, Note<4>, Note<5>, Note<6>}) {
    EXPECT_EQ(SysExceptRegisterInterface(handler), ERR_OK);
  }
  EXPECT_EQ(SysExceptGenerateException2(kInvalidHandle, 7, 0, kContext, 0), ERR_OK);
  EXPECT_EQ(std::exchange(g_calls, {}), (std::vector{1, 2, 3, 4, 5, 6}));

  EXPECT_EQ(SysExceptUnregisterInterface(Note<2>), ERR_OK);
  EXPECT_EQ(SysExceptUnregisterInterface(Note<2>), ERR_FAILED);
  SysExceptRegisterInterface(Note<7, ERR_EXCEPTION_HANDLED>);
  EXPECT_EQ(Raise(), ERR_EXCEPTION_HANDLED);
  EXPECT_EQ(g_calls, (std::vector{1, 7, 3, 4, 5, 6}));
  EXPECT_EQ(heard.code, 0x102u);
  EXPECT_EQ(heard.context.stack_pointer, 3u);
}

TEST_F(SysExcept, SuspendsATaskWhenAskedToOrWhenNobodyHandles) {
  const struct {
    ExceptionHandler handler;
    int32_t suspend;
    bool suspended;
  } cases[] = {{Note<1, ERR_EXCEPTION_HANDLED>, 0, false},
               {Note<1, ERR_EXCEPTION_HANDLED>, 1, true},
               {Note<1>, 0, true},
               {nullptr, 0, true}};
  for (const auto& [handler, suspend, suspended] : cases) {
    const ForeignTask task({.handler = handler}, ForeignTask::Idle);
    task.Start();
    const Handle os_handle = SysTaskGetOSHandle(task.handle());
    EXPECT_EQ(SysExceptGenerateException2(os_handle, 16, 0, kContext, suspend),
              ERR_EXCEPTION_HANDLED);
    EXPECT_EQ(task.Has(kTaskSuspended), suspended);
    EXPECT_TRUE(task.Has(kTaskExceptionPending));
    EXPECT_EQ(SysExceptGenerateException2(os_handle, 16, 0, kContext, suspend),
              suspended ? ERR_OK : ERR_EXCEPTION_HANDLED);
  }
}

TEST_F(SysExcept, AnEnabledJumpBufferKeepsItsTasksExceptionsFromTheHandlers) {
  int buffer = 0;
  ForeignTask({.handler = Note<1>}, [&](TaskInfo&) {
    EXPECT_EQ(SysExceptEnableSEH2(nullptr, kHandlerInC), ERR_FAILED);
    EXPECT_EQ(SysExceptRegisterJmpBuf(nullptr, 1), ERR_PARAMETER);
    EXPECT_EQ(SysExceptRegisterJmpBuf(&buffer, 1), ERR_OK);
    EXPECT_EQ(SysExceptGetCurrentJmpBuf(), &buffer);
    ForeignTask([](TaskInfo&) { EXPECT_EQ(SysExceptGetCurrentJmpBuf(), nullptr); }).RunToEnd();

    SysExceptEnableSEH();
    SysExceptDisableSEH();
    EXPECT_EQ(Raise(), ERR_EXCEPTION_HANDLED);
    EXPECT_TRUE(g_calls.empty());
    SysExceptDisableSEH();
    EXPECT_EQ(Raise(), ERR_OK);
    EXPECT_EQ(g_calls.size(), 1u);

    // One call too many leaves no debt.
    SysExceptDisableSEH();
    SysExceptEnableSEH();
    SysExceptDisableSEH();
    EXPECT_EQ(SysExceptGetCurrentJmpBuf(), nullptr);
    SysExceptEnableSEH();
    SysExceptUnregisterJmpBuf(&buffer);
    EXPECT_EQ(SysExceptGetCurrentJmpBuf(), nullptr);
  }).RunToEnd();
}

TEST_F(SysExcept, CatchCallsTheTopOfFiveStackedHandlers) {
  void (*program_handler)(Word*) = [](Word* block) {
    EXPECT_EQ(std::vector(block, block + 6),
              (std::vector<Word>{reinterpret_cast<Word>(CurrentTask()), 0x102, 1, 2, 3, 0}));
    block[5] = ERR_PENDING;
  };
  int buffer = 0;
  ForeignTask([&](TaskInfo&) {
    SysExceptRegisterJmpBuf(&buffer, 0);
    for (auto* handler : {Note<1>, Note<2>, Note<3>, Note<4, ERR_TIMEOUT>}) {
      EXPECT_EQ(SysExceptEnableSEH2(reinterpret_cast<void*>(handler), kHandlerInC), ERR_OK);
    }
    EXPECT_EQ(test::CallWrapper("sysexceptenableseh2", &program_handler), 0u);
    EXPECT_EQ(SysExceptEnableSEH2(nullptr, kHandlerInC), ERR_NO_MORE_ENTRIES);
    Raise();

    ResultCode result = ERR_FAILED;
    ExceptionContext context{};
    EXPECT_EQ(SysExceptCatch(&buffer, &result, &context), ERR_OK);
    EXPECT_EQ(result, ERR_PENDING);
    EXPECT_EQ(context.base_pointer, 2u);
    test::CallWrapper("sysexceptdisableseh2", 0);
    SysExceptCatch(&buffer, &result, nullptr);
    EXPECT_EQ(result, ERR_TIMEOUT);
    EXPECT_EQ(g_calls, std::vector{4});
  }).RunToEnd();
}

}  // namespace
}  // namespace obrinda
