// Hands what a V3 network scan finds to the one who asked, as PlcScanResult records.
#pragma once

#include <array>

#include "plc/devices/device.h"

namespace obrinda::v3 {

// A node as the gateway or the name service describes it.
struct ScannedNode {
  ByteView address;  // Words, high byte first.
  ByteView parent_address;
  const char16_t* node_name = nullptr;
  const char16_t* device_name = nullptr;
  const char16_t* vendor_name = nullptr;
  std::array<uint32_t, 3> values{};
  uint16_t short_value = 0;
};

class ScanReport {
 public:
  ScanReport() = default;
  ScanReport(void* owner, ScanCallback callback) : owner_(owner), callback_(callback) {}

  void Found(const ScannedNode& node, bool last = false) const;
  // The closing record: kDeviceScanEnded, or kDeviceFailed.
  void End(DeviceResult result) const;

 private:
  void Deliver(PlcScanResult record) const;

  void* owner_ = nullptr;
  ScanCallback callback_ = nullptr;
};

}  // namespace obrinda::v3
