// The select thread: it waits for the sockets that could not be served at once, and tells the
// gateway client when they are ready. Without it, only the client's cyclic poll moves them.
#pragma once

#include <vector>

#include "components/cmpgwclient/comm_driver.h"
#include "components/syssocket/socket.h"
#include "components/systask/task.h"

namespace obrinda::gwtcp {

class Watcher : Pinned {
 public:
  ~Watcher() { Stop(); }

  void Start(uint32_t driver_index);
  void Stop();

  // Any thread. Asks for one report.
  void Watch(Handle socket, CommReadiness readiness);
  // Any thread. Whether the socket is asked for and the thread is sure to see it become ready, so
  // that trying it before the report would find it as it was.
  bool Awaits(Handle socket, CommReadiness readiness);
  // Any thread, before the socket is closed.
  void Forget(Handle socket);

 private:
  // By CommReadiness.
  template <typename T>
  using ForBothWays = std::array<T, 2>;

  void Run();
  void FillSets(ForBothWays<SocketSet>& sets);
  void TakeReady(const ForBothWays<SocketSet>& sets);
  void Signal(char letter);

  uint32_t driver_index_ = 0;
  Socket receiver_;  // The thread's own while it runs.

  // Taken after the gateway client's lock. Guards the next six.
  platform::Lock lock_;
  Socket listener_;
  Socket sender_;
  Handle thread_ = kInvalidHandle;
  ForBothWays<std::vector<Handle>> watched_;
  // The thread is in its loop, and builds its sets from the lists before every wait.
  bool serving_ = false;
  // The thread has read the lists, and has not been woken since. At any other time it is going to
  // read them anyway, and needs no signal.
  bool selecting_ = false;

  Task task_;
};

}  // namespace obrinda::gwtcp
