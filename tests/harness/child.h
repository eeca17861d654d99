// A program that was built for the tests, running in a process of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace obrinda::test {

class Child {
 public:
  // Returns once the program has printed its first line. Throws std::runtime_error.
  Child(const std::string& program, std::vector<std::string> arguments);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills it, so that it cleans up nothing.
  ~Child();

  const std::string& first_line() const { return first_line_; }
  // Asks it to end, and answers its exit code, or -1 when a signal ended it.
  int Stop();

 private:
  int End(int signal);

  pid_t id_ = -1;
  std::string first_line_;
};

}  // namespace obrinda::test
