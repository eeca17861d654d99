/*
 * Starts real child processes and checks their arguments, states and removal. The fixture installs
 * a script that writes its arguments to the file said, and an executable text that is no program.
 * Some tests start a command without keeping a handle, others create a process and control it
 * through one. In both cases the runtime has to collect ended children, which NoChildIsLeft makes
 * visible.
 */
#include "components/sysprocess/sysprocess.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/sync.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

class Processes : public testing::Test {
 protected:
  Processes() {
    // Each argument appears in angle brackets, which shows where it begins and ends. The file is
    // renamed once complete, so said is not seen half written.
    Install("my tools/say.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >said_ && mv said_ said\n");
    // Executable, but without a line naming an interpreter. A shell would run it all the same and
    // create said.
    Install("no_program.txt", "touch said\n");
  }

  static void Install(const char* name, const char* content) {
    test::WriteFile(name, content);
    chmod(name, 0700);
  }
  static int32_t StateOf(Handle process) {
    int32_t state = 0;
    EXPECT_EQ(SysProcessGetState(process, &state), ERR_OK);
    return state;
  }
  static bool NoChildIsLeft() {
    siginfo_t child{};
    // The call fails only when there is no child. A child that runs or has ended makes it succeed,
    // and WNOWAIT leaves an ended one for the runtime to collect.
    return waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) != 0;
  }

  test::ScopedRuntime runtime_;
  ResultCode result_ = -1;
};

TEST_F(Processes, ACommandReachesItsProgramWithoutAShell) {
  // Blanks separate arguments unless quoted, and an empty pair of quotes is an argument too. A
  // shell would have expanded $HOME and run ls.
  EXPECT_EQ(SysProcessExecuteCommand(R"( "my tools\say.sh" a  "b c" $HOME;ls "")", &result_), 1);
  EXPECT_EQ(result_, ERR_OK);
  ASSERT_TRUE(test::Eventually(NoChildIsLeft));
  EXPECT_EQ(test::ReadFile("said"), "<a><b c><$HOME;ls><>");
}

TEST_F(Processes, WhatIsNoProgramIsNotStarted) {
  // This refusal is told by -1 with ERR_OK, while a command that cannot be started gives 0 with
  // ERR_FAILED.
  EXPECT_EQ(SysProcessExecuteCommand("touch said.txt", &result_), -1);
  EXPECT_EQ(result_, ERR_OK);
  for (const char* command : {"missing.exe", "./no_program.txt"}) {
    EXPECT_EQ(SysProcessExecuteCommand(command, &result_), 0) << command;
    EXPECT_EQ(result_, ERR_FAILED);
  }
  EXPECT_TRUE(NoChildIsLeft());
}

TEST_F(Processes, ASuspendedOneRunsWhenResumed) {
  const Handle process = SysProcessCreate("my tools/say.sh", "late", kCreateSuspended, nullptr);
  // Gives a process that was wrongly started enough time to write its file. A suspended one counts
  // as running.
  platform::SleepMs(100);
  EXPECT_EQ(StateOf(process), kProcessRunning);
  EXPECT_FALSE(test::FileExists("said"));
  EXPECT_EQ(SysProcessResume(process), ERR_OK);
  ASSERT_TRUE(test::Eventually([&] { return StateOf(process) == kProcessEnded; }));
  EXPECT_EQ(test::ReadFile("said"), "<late>");
  EXPECT_EQ(SysProcessTerminate(process), ERR_FAILED);
  EXPECT_EQ(SysProcessFreeHandle(process), ERR_OK);
}

TEST_F(Processes, ARunningOneIsTerminatedAndOurOwnIsKnown) {
  EXPECT_EQ(SysProcessTerminate(SysProcessCreate("sleep", "600", 0, nullptr)), ERR_OK);
  // Checked at once and without waiting, so terminating must also have collected the child.
  EXPECT_TRUE(NoChildIsLeft());

  const Handle own = SysProcessGetCurrentHandle(nullptr);
  EXPECT_EQ(SysProcessGetOSId(own, nullptr), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(SysProcessResume(own), ERR_PARAMETER);
  EXPECT_EQ(SysProcessFreeHandle(own), ERR_OK);
}

}  // namespace
}  // namespace obrinda
