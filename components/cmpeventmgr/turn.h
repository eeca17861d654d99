// The lock under which an event's callbacks run. Callbacks post further events, in any order, so
// ordinary locks could end in a ring of threads that wait for each other.
#pragma once

#include "platform/sync.h"

namespace obrinda::events {

// A thread goes in without waiting when the holder is itself, or waits for it, directly or through
// others. That holder can't move before this thread is out again, so still only one runs at a time.
class Turn : Pinned {
 public:
  class Guard : Pinned {
   public:
    explicit Guard(Turn& turn) : turn_(turn), taken_(turn.Take()) {}
    ~Guard() {
      if (taken_) turn_.GiveBack();
    }

   private:
    Turn& turn_;
    bool taken_;
  };

  Turn() { free_.Set(); }

 private:
  // False when the thread goes in on the holder's turn.
  bool Take();
  void GiveBack();

  platform::Event free_;
  const struct Taker* holder_ = nullptr;
};

}  // namespace obrinda::events
