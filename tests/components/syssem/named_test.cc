// Events and locks by name, within a process and between processes.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/sysevent/sysevent.h"
#include "components/syssemprocess/syssemprocess.h"
#include "platform/sync.h"

namespace obrinda {
namespace {

// The limit for waits that should succeed. It only matters when something hangs, while waits meant
// to time out use 10 or 20 ms.
constexpr uint32_t kLongMs = 60'000;

// Counts what lies in the shared folder, so that files left behind are noticed. OBRINDA_SHM_DIR
// must be set.
int SharedFiles() {
  const std::filesystem::directory_iterator files(std::getenv("OBRINDA_SHM_DIR"));
  return static_cast<int>(std::distance(files, {}));
}

// Runs the body in another process, which then stays until it is killed.
class Child : Pinned {
 public:
  // The new process does not leave this constructor, so it cannot go on with the test as a second
  // copy.
  explicit Child(void (*body)()) : id_(fork()) {
    if (id_ != 0) return;
    body();
    for (;;) pause();
  }
  ~Child() { Kill(); }

  void Kill() {
    // Skips a child that was already killed, and also the -1 of a failed fork, which kill would
    // take as every process it may signal.
    if (id_ <= 0) return;
    kill(id_, SIGKILL);
    // Waiting makes sure that the process is gone on return. Setting the id to 0 keeps the
    // destructor from signalling it again.
    waitpid(std::exchange(id_, 0), nullptr, 0);
  }

 private:
  pid_t id_;
};

TEST(SysEvent, KeepsOneSetForOneWait) {
  for (const char* name : {static_cast<const char*>(nullptr), "Ready"}) {
    const Handle event = SysEventCreate(name, nullptr);
    EXPECT_EQ(SysEventWait(event, 0), ERR_TIMEOUT);
    EXPECT_EQ(SysEventSet(event), ERR_OK);
    // The second set adds nothing: one wait uses up both, and the next one times out.
    EXPECT_EQ(SysEventSet(event), ERR_OK);
    EXPECT_EQ(SysEventWait(event, platform::kForever), ERR_OK);
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(SysEventWait(event, 20), ERR_TIMEOUT);
    EXPECT_GE(platform::TickCount() - start, 20u);
    EXPECT_EQ(SysEventDelete(event), ERR_OK);
  }
  EXPECT_EQ(SysEventSet(kInvalidHandle), ERR_PARAMETER);
  EXPECT_EQ(SysEventWait(kInvalidHandle, 0), ERR_PARAMETER);
  EXPECT_EQ(SysEventDelete(kInvalidHandle), ERR_PARAMETER);
}

TEST(SysEvent, AnyBytesMakeANameOfTheirOwnInsideTheSharedFolder) {
  const std::string long_name(400, 'n');
  // Names that could be confused: two that differ in case, a path and its escaped spelling, bytes
  // that are not text, and two of 400 and 401 characters that differ only at the end.
  const std::string names[] = {"a",      "A",       "../a",         "%2E%2E%2Fa",
                               "\xFF\\", long_name, long_name + "x"};
  std::vector<Handle> events;
  for (const std::string& name : names) {
    events.push_back(SysEventCreate(name.c_str(), nullptr));
    // Earlier names have been set by now, so a timeout shows that this one shares no event with
    // them.
    EXPECT_EQ(SysEventWait(events.back(), 0), ERR_TIMEOUT) << name;
    ResultCode result = ERR_FAILED;
    const Handle again = SysEventCreate(name.c_str(), &result);
    EXPECT_EQ(result, ERR_OK);
    // Set through a second handle that is then deleted; the first handle must still find the event
    // set below.
    SysEventSet(again);
    SysEventDelete(again);
  }
  EXPECT_EQ(SharedFiles(), std::ssize(names));
  for (const Handle event : events) {
    EXPECT_EQ(SysEventWait(event, 0), ERR_OK);
    SysEventDelete(event);
  }
  EXPECT_EQ(SharedFiles(), 0);
}

TEST(SysSemProcess, IsHeldByAThreadThroughAnyHandleUntilItLeavesOrEnds) {
  ResultCode result = ERR_FAILED;
  EXPECT_EQ(SysSemProcessCreate(nullptr, &result), kInvalidHandle);
  EXPECT_EQ(result, ERR_PARAMETER);
  const Handle first = SysSemProcessCreate("Lock", &result);
  EXPECT_EQ(result, ERR_OK);
  const Handle second = SysSemProcessCreate("Lock", &result);
  EXPECT_EQ(result, ERR_DUPLICATE);

  EXPECT_EQ(SysSemProcessEnter(first, 0), ERR_OK);
  // The thread already holds the lock and may enter again through the other handle. Two enters
  // need two leaves, so the first leave below does not release it.
  EXPECT_EQ(SysSemProcessEnter(second, 0), ERR_OK);
  SysSemProcessLeave(first);
  std::thread([&] {
    // This thread does not hold the lock, so its leave must have no effect.
    SysSemProcessLeave(second);
    EXPECT_EQ(SysSemProcessEnter(second, 10), ERR_TIMEOUT);
  }).join();
  // Gets the lock once the main thread leaves for the second time, and ends without leaving. The
  // lock must then be free for the next enter.
  std::thread forgetful([&] { EXPECT_EQ(SysSemProcessEnter(second, kLongMs), ERR_OK); });
  SysSemProcessLeave(first);
  forgetful.join();
  EXPECT_EQ(SysSemProcessEnter(first, 0), ERR_OK);

  SysSemProcessDelete(first);
  SysSemProcessDelete(second);
  EXPECT_EQ(SharedFiles(), 0);
  EXPECT_EQ(SysSemProcessEnter(kInvalidHandle, 0), ERR_PARAMETER);
}

void HoldTheLock() {
  SysSemProcessEnter(SysSemProcessCreate("Lock", nullptr), kLongMs);
  // Set only after the lock was entered, so whoever waits for Held knows that the lock is taken.
  // The handles are not deleted, because the process is meant to die with them.
  SysEventSet(SysEventCreate("Held", nullptr));
}

TEST(SysSemProcess, AHolderThatDiesBlocksNobody) {
  const Handle held = SysEventCreate("Held", nullptr);
  Child holder(HoldTheLock);
  ASSERT_EQ(SysEventWait(held, kLongMs), ERR_OK);
  ResultCode result = ERR_OK;
  const Handle lock = SysSemProcessCreate("Lock", &result);
  EXPECT_EQ(result, ERR_DUPLICATE);

  std::thread waiter([&] { EXPECT_EQ(SysSemProcessEnter(lock, kLongMs), ERR_OK); });
  // The child still holds the lock, so neither thread can get it before the kill. Afterwards the
  // waiter must be let in.
  EXPECT_EQ(SysSemProcessEnter(lock, 20), ERR_TIMEOUT);
  holder.Kill();
  waiter.join();
  SysSemProcessDelete(lock);
  SysEventDelete(held);
  // The killed child deleted nothing, yet the last delete of a living process removes the files.
  EXPECT_EQ(SharedFiles(), 0);
}

TEST(SysSemProcess, WhatADeadProcessLeftBehindCountsAsNew) {
  const Handle held = SysEventCreate("Held", nullptr);
  {
    // The inner block ends the child before the lock is created again.
    const Child holder(HoldTheLock);
    ASSERT_EQ(SysEventWait(held, kLongMs), ERR_OK);
  }
  ResultCode result = ERR_FAILED;
  const Handle lock = SysSemProcessCreate("Lock", &result);
  // ERR_DUPLICATE would mean that somebody still uses the lock; a dead process does not count.
  EXPECT_EQ(result, ERR_OK);
  EXPECT_EQ(SysSemProcessEnter(lock, 0), ERR_OK);
  SysSemProcessDelete(lock);
  SysEventDelete(held);
}

}  // namespace
}  // namespace obrinda
