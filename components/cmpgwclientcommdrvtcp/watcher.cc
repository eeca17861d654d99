#include "components/cmpgwclientcommdrvtcp/watcher.h"

#include <algorithm>

#include "components/cmpgwclientcommdrvtcp/log.h"
#include "components/cmpgwclientcommdrvtcp/signalling.h"
#include "components/systask/systask.h"
#include "support/scope.h"

namespace obrinda::gwtcp {
namespace {

constexpr Task::Options kSelectTask{.name = "GwClientCommDrvTcp",
                                    .priority = 160,
                                    .restart_after_fault = ComponentId::kCmpGwClientCommDrvTcp};
constexpr uint32_t kExitPriority = 128;
constexpr uint32_t kPauseAfterFailureMs = 10;

constexpr char kSignalRead = 'r';
constexpr char kSignalWrite = 'w';
constexpr char kSignalClosed = 'd';
constexpr char kSignalStop = 'x';

std::span<const Handle> Members(const SocketSet& set) { return {set.sockets.data(), set.count}; }

// The letters only wake the thread. False once the sender is gone.
bool DrainSignals(const Socket& receiver) {
  char letters[10];
  ResultCode result = ERR_OK;
  SysSockRecv(receiver.handle(), letters, sizeof letters, 0, &result);
  return result == ERR_OK;
}

}  // namespace

void Watcher::Start(uint32_t driver_index) {
  Socket listener = ListenForSignals();
  Socket sender = listener ? ConnectSignalSender(listener) : Socket();
  if (!sender) return;

  const Guard guard(lock_);
  driver_index_ = driver_index;
  if (const ResultCode result = task_.Start(kSelectTask, [this] { Run(); }); result != ERR_OK) {
    return LogError(result, "CommDrvTCP: Could not create the listening thread.");
  }
  listener_ = std::move(listener);
  sender_ = std::move(sender);
}

void Watcher::Stop() {
  task_.RequestStop();
  {
    const Guard guard(lock_);
    Signal(kSignalStop);
    if (IsValid(thread_)) SysTaskSetPriority(thread_, kExitPriority);
    sender_ = {};
  }
  task_.Join();
  const Guard guard(lock_);
  thread_ = kInvalidHandle;
  listener_ = {};
  receiver_ = {};
}

void Watcher::Watch(Handle socket, CommReadiness readiness) {
  const Guard guard(lock_);
  std::vector<Handle>& list = watched_[readiness];
  if (!sender_ || std::ranges::find(list, socket) != list.end()) return;
  // Without memory the socket is left to the cyclic poll.
  CatchingExhaustion(nullptr, [&] { return list.emplace_back(socket), nullptr; });
  Signal(readiness == kReadyToReceive ? kSignalRead : kSignalWrite);
}

bool Watcher::Awaits(Handle socket, CommReadiness readiness) {
  const Guard guard(lock_);
  const std::vector<Handle>& list = watched_[readiness];
  // The receiver takes the first place of the read set, and the set leaves out what finds no room.
  const size_t room = SocketSet::kCapacity - (readiness == kReadyToReceive ? 1 : 0);
  const auto found = std::ranges::find(list, socket);
  return serving_ && found != list.end() && static_cast<size_t>(found - list.begin()) < room;
}

void Watcher::Forget(Handle socket) {
  const Guard guard(lock_);
  size_t erased = 0;
  for (std::vector<Handle>& list : watched_) erased += std::erase(list, socket);
  if (erased != 0) Signal(kSignalClosed);
}

void Watcher::Signal(char letter) {
  if (std::exchange(selecting_, false)) SysSockSend(sender_.handle(), &letter, 1, 0, nullptr);
}

void Watcher::Run() {
  // After a fault the body begins again, and has its receiver already.
  if (!receiver_) {
    LooseGuard guard(lock_);
    SysTaskGetCurrent(&thread_);
    const Socket listener = std::move(listener_);
    guard.unlock();
    receiver_ = AcceptSignalReceiver(listener.handle());
  }

  {
    const Guard guard(lock_);
    serving_ = static_cast<bool>(receiver_);
  }
  const ScopeExit leaving([this] {
    const Guard guard(lock_);
    serving_ = false;
  });
  ForBothWays<SocketSet> sets;
  while (receiver_ && !task_.stopping()) {
    FillSets(sets);
    int32_t ready = 0;
    const ResultCode result =
        SysSockSelect(0, &sets[kReadyToReceive], &sets[kReadyToSend], nullptr, nullptr, &ready);
    // A socket that was closed just before the call has left the lists as well.
    if (result == ERR_SOCK_NOT_A_SOCKET) continue;
    if (result != ERR_OK) {
      task_.Sleep(kPauseAfterFailureMs);
      continue;
    }

    TakeReady(sets);
    for (const CommReadiness readiness : {kReadyToReceive, kReadyToSend}) {
      for (const Handle socket : Members(sets[readiness])) {
        if (socket != receiver_.handle()) {
          GWClientConnectionReady(driver_index_, reinterpret_cast<Word>(socket), readiness);
        } else if (!DrainSignals(receiver_)) {
          return;
        }
      }
    }
  }
}

// Sockets that find no room are left to the cyclic poll.
void Watcher::FillSets(ForBothWays<SocketSet>& sets) {
  for (SocketSet& set : sets) SysSockFdZero(&set);
  SysSockFdInit(receiver_.handle(), &sets[kReadyToReceive]);
  const Guard guard(lock_);
  for (const CommReadiness readiness : {kReadyToReceive, kReadyToSend}) {
    for (const Handle socket : watched_[readiness]) SysSockFdInit(socket, &sets[readiness]);
  }
  selecting_ = true;
}

// Before they are reported, since the client may then ask for them again.
void Watcher::TakeReady(const ForBothWays<SocketSet>& sets) {
  const Guard guard(lock_);
  selecting_ = false;
  for (const CommReadiness readiness : {kReadyToReceive, kReadyToSend}) {
    for (const Handle socket : Members(sets[readiness])) std::erase(watched_[readiness], socket);
  }
}

}  // namespace obrinda::gwtcp
