// One serial port as an interface of the router: opened, served, and opened again after an error.
#pragma once

#include "components/cmpblkdrvcom/port_settings.h"
#include "components/cmprouter/block_driver.h"

namespace obrinda::serial {

// All but Send belongs to one thread, which holds no lock when it calls the port or the router.
class ComPortState : Pinned {
 public:
  ComPortState(PortSettings settings, NetworkSendCallback send, uint32_t index)
      : settings_(std::move(settings)), send_(send), index_(index) {}

  // Tries to open it, when it is closed and the time has come.
  void Open();
  void Close();
  // One round of receiving and sending. Answers the time after which the next is due.
  uint32_t Serve();

  // From any thread, under the router's lock.
  ResultCode Send(ByteView packet);

 private:
  void Register();
  void Receive();
  void Take(const Frame& frame);
  void AdoptAddress(uint8_t address);
  void Write(ByteView frame);

  PortSettings settings_;
  const NetworkSendCallback send_;
  const uint32_t index_;
  ComPort line_;
  platform::Deadline next_attempt_{0};
  RouterLink router_;
  FrameReader reader_;

  platform::Lock lock_;       // A leaf, after the router's.
  std::optional<Link> link_;  // While the port is open. Guarded by lock_.
};

}  // namespace obrinda::serial
