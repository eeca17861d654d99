#include "plc/devices/v3/scan_report.h"

#include "plc/config/node_address_text.h"

namespace obrinda::v3 {

// The record that callers of a scan were built against.
static_assert(sizeof(void*) != 4 || sizeof(PlcScanResult) == 44);

void ScanReport::Found(const ScannedNode& node, bool last) const {
  const std::string address = NodeAddressFormat(node.address);
  const std::string parent_address = NodeAddressFormat(node.parent_address);
  Deliver({.result = kDeviceOk,
           .last = last ? 1 : 0,
           .address = address.c_str(),
           .parent_address = parent_address.c_str(),
           .node_name = node.node_name,
           .device_name = node.device_name,
           .vendor_name = node.vendor_name,
           .values = {node.values[0], node.values[1], node.values[2]},
           .short_value = node.short_value});
}

void ScanReport::End(DeviceResult result) const { Deliver({.result = result, .last = 1}); }

void ScanReport::Deliver(PlcScanResult record) const {
  if (callback_ != nullptr) callback_(owner_, &record);
}

}  // namespace obrinda::v3
