/*
 * Starts a program with its output on a pipe, and takes its first line as the sign that it is
 * ready. Every way to end it goes through End, which also reaps it.
 */
#include "tests/harness/child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tests/harness/process.h"

namespace obrinda::test {

Child::Child(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BesideProgram(program));
  // An empty literal has size 1, so this asks whether an emulator is set.
  if (sizeof EMULATOR > 1) arguments.insert(arguments.begin(), EMULATOR);
  std::vector<char*> words;
  words.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) words.push_back(argument.data());
  words.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (posix_spawnp(&id_, words[0], &actions, nullptr, words.data(), environ) != 0) id_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this end stayed open, a child that died early would never give the read below an end of
  // file.
  close(output[1]);

  char character = 0;
  while (TEMP_FAILURE_RETRY(read(output[0], &character, 1)) == 1 && character != '\n') {
    first_line_ += character;
  }
  close(output[0]);
  if (character == '\n') return;
  // A constructor that throws gets no destructor call.
  End(SIGKILL);
  throw std::runtime_error(program + " did not start");
}

Child::~Child() { End(SIGKILL); }

int Child::Stop() { return End(SIGTERM); }

int Child::End(int signal) {
  // Forgetting the id first makes a second End harmless: it signals nothing and answers -1.
  const pid_t id = std::exchange(id_, -1);
  int status = 0;
  if (id <= 0 || kill(id, signal) != 0 || TEMP_FAILURE_RETRY(waitpid(id, &status, 0)) != id) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace obrinda::test
