// One channel: its driver, and what is kept for its caller.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "arti/driver/driver.h"

namespace obrinda::arti {

struct alignas(uint32_t) HardwareDescription {
  uint16_t type = 0;
  uint16_t version = 0;
};

struct Transfer {
  int32_t done = 0;
  int32_t total = 0;
  int32_t result = ARTI_OK;
  bool running = false;
};

// Any thread. A call holds on to it, and so to the driver, even if the channel is closed meanwhile.
class ARTIChannel : Pinned {
 public:
  ARTIChannel(std::shared_ptr<ARTIDriver> driver, Route route)
      : driver_(std::move(driver)), subscriber_{route} {}

  ARTIDriver& driver() const { return *driver_; }

  int32_t SendData(ByteView data, uint32_t flags, uint32_t timeout_ms) {
    return driver_->mailbox().SendData(subscriber_, data, flags, timeout_ms);
  }
  int32_t GetState() const { return driver_->mailbox().GetState(subscriber_); }
  Mailbox::FirstMessage FirstMessage() { return {driver_->mailbox(), subscriber_}; }

  int32_t EnterAccess() { return driver_->access().EnterAccess(subscriber_); }
  void LeaveAccess() { driver_->access().LeaveAccess(subscriber_); }

  HardwareDescription hardware() const { return hardware_; }
  void set_hardware(HardwareDescription hardware) { hardware_ = hardware; }
  int32_t last_error() const { return last_error_; }
  void set_last_error(int32_t error) { last_error_ = error; }

  // Answers what the function makes of the transfer's state, which it may change.
  template <typename Function>
  auto WithTransfer(Function function) {
    const std::lock_guard guard(mutex_);
    return function(transfer_);
  }

  // Runs the body on a "DownloadThread", which Close joins.
  int32_t StartDownload(std::function<void()> body);

  // Ends the waits of every thread on this channel. The driver stays open.
  void Close();

 private:
  const std::shared_ptr<ARTIDriver> driver_;
  Subscriber subscriber_;
  std::atomic<HardwareDescription> hardware_;
  std::atomic<int32_t> last_error_ = ARTI_OK;

  std::mutex mutex_;           // Only SysTask's own locks are taken under it.
  Transfer transfer_;          // Guarded by mutex_.
  std::list<Task> downloads_;  // Guarded by mutex_.
};

}  // namespace obrinda::arti
