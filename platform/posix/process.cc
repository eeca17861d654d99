#include "platform/process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/posix/descriptor.h"
#include "platform/posix/file_system.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr int kCannotExecute = 127;
// The first descriptor after the standard ones.
constexpr int kGate = 3;

bool IsProgram(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Empty when there is no such program.
std::string FindProgram(const std::string& program) {
  std::string name = NativeName(program.c_str()).c_str();
  if (name.find('/') != name.npos) return IsProgram(name) ? name : "";
  for (std::string_view rest = TextOf(std::getenv("PATH")); !rest.empty();) {
    const std::string_view folder = rest.substr(0, rest.find(':'));
    std::string path = std::string(folder).append("/").append(name);
    if (!folder.empty() && IsProgram(path)) return path;
    rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
  }
  return "";
}

// The parent has other threads, so until the exec only what a signal handler may do is allowed. A
// byte through the gate lets the program run; a byte back says that it could not.
[[noreturn]] void RunChild(int gate, const char* path, char* const* arguments) {
  dup2(gate, kGate);
  fcntl(kGate, F_SETFD, FD_CLOEXEC);
  // While suspended it would keep the parent's ports and locks.
  closefrom(kGate + 1);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char byte = 0;
  if (Uninterrupted([&] { return read(kGate, &byte, 1); }) == 1) execv(path, arguments);
  send(kGate, &byte, 1, MSG_NOSIGNAL);
  _exit(kCannotExecute);
}

class ChildProcess final : public Process {
 public:
  ChildProcess(pid_t id, Descriptor gate) : id_(id), gate_(std::move(gate)) {}
  ~ChildProcess() override {
    const Uncancellable whole;
    if (gate_) Terminate();
    HasEnded();
  }

  uint32_t id() const override { return id_; }
  // Also when the host has collected it: its id may be another program's by now.
  bool HasEnded() override { return ended_ = ended_ || waitpid(id_, nullptr, WNOHANG) != 0; }
  void Resume() override { Run(); }

  bool Terminate() override {
    if (HasEnded() || kill(id_, SIGKILL) != 0) return false;
    Collect();
    return true;
  }

  bool Run() {
    const Descriptor gate = std::move(gate_);
    char byte = 0;
    if (!gate || send(gate.get(), &byte, 1, MSG_NOSIGNAL) != 1) return false;
    if (Uninterrupted([&] { return read(gate.get(), &byte, 1); }) != 1) return true;
    Collect();
    return false;
  }

 private:
  void Collect() {
    Uninterrupted([&] { return waitpid(id_, nullptr, 0); });
    ended_ = true;
  }

  const pid_t id_;
  Descriptor gate_;  // Open while suspended.
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Process> Process::Start(const std::string& program,
                                        const std::vector<std::string>& arguments, bool suspended) {
  const Uncancellable whole;
  std::string path = FindProgram(program);
  std::vector<char*> vector{path.data()};
  for (const std::string& argument : arguments)
    vector.push_back(const_cast<char*>(argument.c_str()));
  vector.push_back(nullptr);

  int ends[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);
  const pid_t id = fork();
  if (id == 0) RunChild(theirs.get(), path.c_str(), vector.data());
  if (id < 0) return nullptr;
  theirs.Close();
  auto child = std::make_unique<ChildProcess>(id, std::move(ours));
  if (!suspended && !child->Run()) return nullptr;
  return child;
}

uint32_t OwnProcessId() { return getpid(); }

void TerminateOwnProcess() { _exit(0); }

}  // namespace obrinda::platform
