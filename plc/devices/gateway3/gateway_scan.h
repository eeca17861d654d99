// One search for controllers through a gateway, on a connection of its own. Each step is begun by
// the gateway client's callback for the one before.
#pragma once

#include <atomic>

#include "plc/devices/gateway3/comm_driver_choice.h"
#include "plc/devices/v3/scan_report.h"

namespace obrinda {

class GatewayScan : Pinned {
 public:
  // The device is only logged to.
  GatewayScan(const CPLCComBase& device, v3::ScanReport report)
      : device_(device), report_(report) {}
  // Calls off a scan that still runs, and waits for its last callback.
  ~GatewayScan();

  // After ERR_PENDING, and only then, a closing record follows.
  ResultCode Start(const CommDriverChoice& driver, uint32_t patience_ms);

 private:
  static void ConnectGwAsyncResultCallback(GWClientAsyncInfo* async);
  static void OnNode(Word scan, const uint16_t* address, uint16_t word_count,
                     const uint16_t* parent, uint16_t parent_word_count, uint32_t first,
                     uint32_t second, uint32_t third, uint32_t fourth, const char16_t* node_name,
                     const char16_t* device_name, const char16_t* vendor_name);
  static void OnResolved(GWClientAsyncInfo* async);

  void Resolve();
  // Each running step holds the scan, since the next may end on another thread before it returns.
  void Release();
  void End(DeviceResult result);

  const CPLCComBase& device_;
  const v3::ScanReport report_;
  GWConnectionId connection_ = 0;
  bool started_ = false;
  std::atomic<bool> called_off_ = false;
  std::atomic<int> holds_ = 1;
  platform::Event released_;
};

}  // namespace obrinda
