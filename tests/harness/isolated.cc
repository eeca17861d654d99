// `isolated PROGRAM [ARGUMENT...]` runs a program as isolated as a test, and ends as it did.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/harness/isolation.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: isolated PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  // The working folder is about to change.
  std::string program = argv[1];
  if (program.find('/') != std::string::npos) program = std::filesystem::absolute(program);

  const obrinda::test::Isolation isolation;
  pid_t child = 0;
  if (const int error =
          posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv + 1, environ)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(error));
    return 1;
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
