// The runtime as the targets have it: without a thread, so that all happens within their calls.
#pragma once

#include <initializer_list>
#include <vector>

#include "components/cm/types.h"
#include "support/scope.h"

namespace obrinda::fuzz {

// Starts, until the program ends, the components that do not communicate. It reads "Velmor.ini"
// where there is one.
void StartRuntime();

// Some of the others, begun afresh for one input and always at the same time. That takes a fraction
// of what a start of the whole runtime would.
class Components : Pinned {
 public:
  // A block driver starts its thread in CH_INIT_COMM, which is therefore not sent.
  Components(std::initializer_list<ComponentEntryFunction> entries);
  ~Components();

  // One round of the idle task.
  void Cycle() const { Send({CH_CYCLIC}); }

 private:
  void Send(std::initializer_list<uint32_t> hooks) const;

  std::vector<ComponentHook> hook_functions_;
};

void ResetClock();
// Lets a time pass that a byte of an input stands for: from none to a minute, finer at the start.
void Pause(uint8_t code);

}  // namespace obrinda::fuzz
