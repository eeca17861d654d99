/*
 * Drives interrupt handlers through a named pipe that stands in for the interrupt line. The
 * fixture maps interrupt 3 to the pipe, starts the runtime and opens the interrupt; a test then
 * registers handlers, enables the interrupt and writes to the pipe. Handlers leave their traces as
 * digits in g_calls, which shows both their order and whether they ran to the end. Much of this
 * concerns what may happen while a handler runs: closing, unregistering, disabling and registering
 * from another thread.
 */
#include "components/sysint/sysint.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/posix/descriptor.h"
#include "platform/sync.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

// Each handler appends its parameter as a decimal digit.
std::atomic<Word> g_calls;

// The load and the store are separate steps, so the digits are right only while one handler runs
// at a time. A call with 2 and then one with 1 give 2 * 10 + 1 = 21.
void First(Word digit) { g_calls = g_calls * 10 + digit; }
// Does the same as First under another address, because handlers are removed by address.
void Second(Word digit) { First(digit); }
// The digit is written on entry and again before the return: 7 means the handler is still running,
// 77 that it has finished.
void Slow(Word digit) {
  First(digit);
  platform::SleepMs(50);
  First(digit);
}
void DisablesItself(Word interrupt) {
  // The added 1 makes success visible, since appending a plain 0 would leave g_calls at 0.
  First(SysIntDisable(reinterpret_cast<Handle>(interrupt)) + 1);
}
void RemovesItself(Word interrupt) {
  First(SysIntUnregister(reinterpret_cast<Handle>(interrupt),
                         reinterpret_cast<void*>(RemovesItself)) +
        1);
}

// Has another thread register Second, and waits for it as a handler may wait for any thread: 1 when
// the registration was done within the time, 9 when it was kept waiting.
std::thread g_registrar;
void AwaitsARegistration(Word interrupt) {
  std::promise<void> registered;
  std::future<void> done = registered.get_future();
  // The promise moves into the thread, so it stays alive there even if the handler gives up
  // waiting.
  g_registrar = std::thread([interrupt, registered = std::move(registered)]() mutable {
    SysIntRegister(reinterpret_cast<Handle>(interrupt), kNativeHandler,
                   reinterpret_cast<void*>(Second), 2);
    registered.set_value();
  });
  First(done.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? 1 : 9);
}

// Interrupt 3 is a named pipe.
class Interrupts : public testing::Test {
 protected:
  Interrupts() {
    g_calls = 0;
    EXPECT_EQ(mkfifo("line", 0600), 0);
    setenv("OBRINDA_IRQ3", "line", 1);
    // Opened for both directions, the pipe does not wait on Linux for another side to open it.
    line_ = platform::Descriptor(open("line", O_RDWR));
    runtime_.emplace();
    interrupt_ = SysIntOpen(3, nullptr, nullptr);
  }

  void Add(void (*handler)(Word), Word parameter) {
    EXPECT_EQ(
        SysIntRegister(interrupt_, kNativeHandler, reinterpret_cast<void*>(handler), parameter),
        ERR_OK);
  }
  ResultCode Remove(void (*handler)(Word)) {
    return SysIntUnregister(interrupt_, reinterpret_cast<void*>(handler));
  }
  // Waits for at least the given number, so it also returns if extra digits were added. Tests that
  // need the exact value compare it afterwards.
  bool FireUntil(Word calls) {
    return write(line_.get(), "\1\0\0\0", 4) == 4 &&
           test::Eventually([&] { return g_calls >= calls; });
  }

  // Members are destroyed in reverse order, so the runtime stops before the pipe is closed.
  platform::Descriptor line_;
  std::optional<test::ScopedRuntime> runtime_;
  Handle interrupt_;
};

TEST_F(Interrupts, HandlersRunNewestFirstAndTheNamedOneIsRemoved) {
  EXPECT_EQ(Remove(First), ERR_NO_OBJECT);
  Add(First, 1);
  Add(Second, 2);
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(21));
  // With other handlers registered an unknown one gives ERR_FAILED; with none at all it was
  // ERR_NO_OBJECT.
  EXPECT_EQ(Remove(Slow), ERR_FAILED);
  EXPECT_EQ(Remove(First), ERR_OK);
  // Only Second is left, and 21 * 10 + 2 = 212.
  ASSERT_TRUE(FireUntil(212));
  EXPECT_EQ(SysIntDisable(interrupt_), ERR_OK);
  EXPECT_EQ(g_calls, 212u);
}

TEST_F(Interrupts, ClosingWaitsForAHandlerThatRuns) {
  Add(Slow, 7);
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(7));
  EXPECT_EQ(SysIntClose(interrupt_), ERR_OK);
  // The second 7 comes 50 ms after the first, so 77 right after the close shows that it waited.
  EXPECT_EQ(g_calls, 77u);
  EXPECT_EQ(SysIntClose(interrupt_), ERR_PARAMETER);
}

TEST_F(Interrupts, AHandlerMayWaitForAThreadThatRegistersOne) {
  Add(AwaitsARegistration, reinterpret_cast<Word>(interrupt_));
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(1));
  g_registrar.join();
  EXPECT_EQ(g_calls, 1u);
  // Must go before the next interrupt, or it would start another thread. Second alone then turns 1
  // into 12.
  EXPECT_EQ(Remove(AwaitsARegistration), ERR_OK);
  ASSERT_TRUE(FireUntil(12));
  EXPECT_EQ(SysIntDisable(interrupt_), ERR_OK);
}

TEST_F(Interrupts, UnregisteringWaitsForTheHandlerThatRunsUnlessItIsThatHandler) {
  Add(Slow, 7);
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(7));
  EXPECT_EQ(Remove(Slow), ERR_OK);
  EXPECT_EQ(g_calls, 77u);

  g_calls = 0;
  Add(RemovesItself, reinterpret_cast<Word>(interrupt_));
  ASSERT_TRUE(FireUntil(1));
  EXPECT_EQ(Remove(RemovesItself), ERR_NO_OBJECT);
  EXPECT_EQ(SysIntDisable(interrupt_), ERR_OK);
}

TEST_F(Interrupts, AHandlerMayDisableItsOwnAndTheStopEndsOneLeftEnabled) {
  Add(DisablesItself, reinterpret_cast<Word>(interrupt_));
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(1));
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  ASSERT_TRUE(FireUntil(11));
  ASSERT_EQ(SysIntEnable(interrupt_), ERR_OK);
  const int descriptors = test::DescriptorCount();
  runtime_.reset();
  // The last enable was not undone, so ending the runtime has to stop it and release at least two
  // descriptors.
  EXPECT_LE(test::DescriptorCount(), descriptors - 2);
}

TEST(InterruptNumbers, ThatTheSystemLacksAreRefused) {
  // No pipe is mapped to this number. The open does not report that here; the enable does, with a
  // result that depends on the setting.
  for (const auto& [mapping, refusal] : {std::pair{"0", ERR_NOT_INITIALISED}, {"1", ERR_FAILED}}) {
    const test::ScopedRuntime runtime(std::string("[SysInt]\nWinCE.UseIRQSysIntrMapping=") +
                                      mapping + "\n");
    const Handle interrupt = SysIntOpen(987654, nullptr, nullptr);
    EXPECT_EQ(SysIntEnable(interrupt), refusal);
    EXPECT_EQ(SysIntDisable(interrupt), ERR_OK);
  }
}

}  // namespace
}  // namespace obrinda
