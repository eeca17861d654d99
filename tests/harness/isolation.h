// Keeps a program that starts the runtime away from the machine's networks, and from other runs.
#pragma once

#include <filesystem>

namespace obrinda::test {

// To be made first in main, before any thread. Gives the process a network namespace with loopback
// alone, and a working folder and shared-memory names of its own. Where no namespace can be had, it
// limits the library to loopback and waits until no other such run uses the fixed ports. It can't
// set the machine's clock. Programs started from an isolated one share its isolation.
class Isolation {
 public:
  Isolation();
  Isolation(const Isolation&) = delete;
  Isolation& operator=(const Isolation&) = delete;
  ~Isolation();

  // Moves to an empty working folder, with no shared objects in it.
  void EnterFreshFolder();

 private:
  std::filesystem::path root_;
  int folders_ = 0;
};

// False where the process had to stay in the machine's network namespace.
bool HasOwnNetwork();

}  // namespace obrinda::test
