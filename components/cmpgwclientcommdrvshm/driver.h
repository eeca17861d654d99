// This process's connections to a gateway on the same device, each in a slot of its service area.
// The slot's number is the connection's handle, and the request id of its connect.
#pragma once

#include "components/cmpgwclient/comm_driver.h"
#include "components/cmpgwclientcommdrvshm/slot.h"
#include "components/systask/task.h"

namespace obrinda::gateway_shm {

[[gnu::format(printf, 3, 4)]] void Log(uint32_t log_class, ResultCode error_id, const char* format,
                                       ...);

class Driver : Pinned {
 public:
  ResultCode BeginConnect(GWClientAsyncInfo* completion);
  ResultCode EndConnect(uint32_t number, Word* connection);
  ResultCode Send(Word number, ByteView data, uint32_t* sent);
  ResultCode Receive(Word number, ByteSpan buffer, uint32_t* received);
  void Close(Word number);

  void Cycle();
  // Reports readiness under the index that the gateway client gave.
  void StartPolling(uint32_t driver_index);
  void StopPolling() { poller_.Stop(); }
  void CloseAll();

 private:
  enum class Phase : uint8_t {
    kFree,
    kRequested,
    kConnecting,
    kConnected,
    kEnded,  // The slot is no longer ours, but the client still holds its number.
  };

  struct Connection {
    Phase phase = Phase::kFree;
    std::optional<Link> link;
    platform::Deadline accept_deadline{0};
    GWClientAsyncInfo completion{};  // With an event until EndConnect.
    ResultCode result = ERR_FAILED;
    bool send_reported = false;
    bool receive_reported = false;
  };

  // All of these under lock_.
  bool OpenServiceArea();
  Slot& SlotOf(uint32_t number) const;
  // The connect's result, once it has one.
  std::optional<ResultCode> AdvanceConnect(uint32_t number);
  // Ends a connection whose slot the gateway has taken away.
  bool IsUp(Word number);
  void GiveBack(uint32_t number);

  // Whether it is still connected.
  bool Poll(uint32_t driver_index, uint32_t number);

  platform::Lock lock_;   // After the gateway client's, and never held when that is called.
  SharedMemory service_;  // Guarded by lock_, as the next.
  std::array<Connection, kSlotCount> connections_;
  uint32_t cycles_ = 0;  // The idle task's.
  Task poller_;
};

}  // namespace obrinda::gateway_shm
