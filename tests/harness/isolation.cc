/*
 * Cuts a process off from the machine's network, clock setting and working folder. The constructor
 * takes the steps in order and notes in an environment variable which kind of isolation it got, so
 * that programs started later inherit both the isolation and the knowledge of it. A step that
 * fails ends the process, except that a refused namespace leads to the shared loopback and its
 * lock.
 */
#include "tests/harness/isolation.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace obrinda::test {
namespace {

namespace fs = std::filesystem;

constexpr char kIsolatedVariable[] = "OBRINDA_TEST_ISOLATED";
constexpr char kOwnNetwork[] = "namespace";

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::_Exit(EXIT_FAILURE);
}

// An ordinary user gets a network namespace by way of a user namespace.
bool LeaveMachineNetwork() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  // Read before unshare, since in a new user namespace the ids are unmapped and read as the
  // overflow id.
  const uid_t user = geteuid();
  const gid_t group = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  // Without this the kernel refuses an unprivileged process the write to gid_map.
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
  return true;
}

// The loopback of a new network namespace starts out down.
void RaiseLoopback() {
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{.ifr_ifrn = {"lo"}};
  request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  if (ioctl(control, SIOCSIFFLAGS, &request) != 0) Fail("raising loopback");
  close(control);
}

// The lock is held until the process ends.
void TakeTurnOnLoopback() {
  setenv("OBRINDA_INTERFACES", "lo", 1);
  const fs::path turn = fs::temp_directory_path() / "obrinda-loopback.lock";
  // The descriptor stays open on purpose, as closing it would drop the lock. O_CLOEXEC keeps
  // started programs from holding the lock on.
  const int file = open(turn.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0 || flock(file, LOCK_EX) != 0) Fail(turn.c_str());
}

// No namespace has a calendar clock of its own, so the right to set it goes, for good: without new
// privileges not even a program that root starts gets it back.
void GiveUpSettingTheClock() {
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, sets) != 0) Fail("reading the capabilities");
  auto& set = sets[CAP_TO_INDEX(CAP_SYS_TIME)];
  // Clearing the permitted set matters most: a process can raise an effective bit again while it
  // is permitted.
  for (auto* bits : {&set.effective, &set.permitted, &set.inheritable}) {
    *bits &= ~CAP_TO_MASK(CAP_SYS_TIME);
  }
  if (syscall(SYS_capset, &header, sets) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) {
    Fail("giving up the right to set the clock");
  }
}

}  // namespace

Isolation::Isolation() {
  GiveUpSettingTheClock();
  // In a program started from an isolated one root_ stays empty, so EnterFreshFolder and the
  // destructor do nothing and the folder remains its parent's.
  if (std::getenv(kIsolatedVariable) != nullptr) return;
  if (LeaveMachineNetwork()) {
    RaiseLoopback();
    setenv(kIsolatedVariable, kOwnNetwork, 1);
  } else {
    TakeTurnOnLoopback();
    setenv(kIsolatedVariable, "loopback", 1);
  }
  std::string root = fs::temp_directory_path() / "obrinda-XXXXXX";
  // Replaces the six X in place, so root holds the real name afterwards.
  if (mkdtemp(root.data()) == nullptr) Fail("making a working folder");
  root_ = root;
  EnterFreshFolder();
}

Isolation::~Isolation() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void Isolation::EnterFreshFolder() {
  if (root_.empty()) return;
  // The constructor takes folder 0, and each later call the next number, so no folder is used
  // twice.
  const fs::path folder = root_ / std::to_string(folders_++);
  fs::create_directories(folder / "work");
  fs::create_directories(folder / "shm");
  fs::current_path(folder / "work");
  setenv("OBRINDA_SHM_DIR", (folder / "shm").c_str(), 1);
}

bool HasOwnNetwork() {
  const char* isolation = std::getenv(kIsolatedVariable);
  return isolation != nullptr && std::string(isolation) == kOwnNetwork;
}

}  // namespace obrinda::test
