// Other programs, started with an argument vector and never through a shell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/scope.h"

namespace obrinda::platform {

// Letting go of it leaves the program running, unless it is still suspended.
class Process : Pinned {
 public:
  // A name without a directory is looked for along PATH. Null when it can't be started.
  static std::unique_ptr<Process> Start(const std::string& program,
                                        const std::vector<std::string>& arguments, bool suspended);
  virtual ~Process() = default;

  virtual uint32_t id() const = 0;
  virtual bool HasEnded() = 0;
  virtual void Resume() = 0;
  // False when it had ended already, or is not ours to end.
  virtual bool Terminate() = 0;
};

uint32_t OwnProcessId();
// At once, with exit code 0.
[[noreturn]] void TerminateOwnProcess();

}  // namespace obrinda::platform
