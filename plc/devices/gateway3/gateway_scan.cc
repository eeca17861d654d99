#include "plc/devices/gateway3/gateway_scan.h"

namespace obrinda {
namespace {

constexpr char kConnectStep[] = "CPLCComGateway3: ConnectGwAsyncResultCallback:";

GatewayScan& ScanOf(Word user_value) { return *reinterpret_cast<GatewayScan*>(user_value); }

}  // namespace

GatewayScan::~GatewayScan() {
  if (!started_) return;
  called_off_ = true;
  // Fails whichever request is pending, or the next.
  GWClientDisconnectFromGateway(connection_);
  released_.Wait();
}

ResultCode GatewayScan::Start(const CommDriverChoice& driver, uint32_t patience_ms) {
  GWClientAsyncInfo async{reinterpret_cast<Word>(this), ConnectGwAsyncResultCallback};
  const ResultCode result = driver.Connect(patience_ms, &connection_, &async);
  started_ = result == ERR_PENDING;
  return result;
}

void GatewayScan::ConnectGwAsyncResultCallback(GWClientAsyncInfo* async) {
  GatewayScan& self = ScanOf(async->user_value);
  const ResultCode result = GWClientEndConnectToGateway(async, nullptr);
  if (result == ERR_OK) return self.Resolve();
  self.device_.LogPrint(kLogError, ERR_OK, "%s Connect to Gateway failed (Result = %d)",
                        kConnectStep, result);
  self.End(kDeviceFailed);
}

void GatewayScan::Resolve() {
  ++holds_;
  const ScopeExit release([this] { Release(); });
  GWClientAsyncInfo async{reinterpret_cast<Word>(this), OnResolved};
  const ResultCode result =
      GWClientBeginIncrementalResolveAllNodes2(connection_, async.user_value, OnNode, &async);
  device_.LogPrint(kLogDeviceTrace, ERR_OK,
                   "%s GWClientBeginIncrementalResolveAllNodes2 returned %d", kConnectStep, result);
  if (result == ERR_PENDING) return;
  device_.LogPrint(kLogError, ERR_OK,
                   "%s GWClientBeginIncrementalResolveAllNodes2 failed (Result = %d)", kConnectStep,
                   result);
  End(kDeviceFailed);
}

void GatewayScan::OnNode(Word scan, const uint16_t* address, uint16_t word_count,
                         const uint16_t* parent, uint16_t parent_word_count, uint32_t first,
                         uint32_t second, uint32_t third, uint32_t fourth,
                         const char16_t* node_name, const char16_t* device_name,
                         const char16_t* vendor_name) {
  const GatewayScan& self = ScanOf(scan);
  if (self.called_off_) return;
  self.report_.Found({.address = AsBytes(address, word_count * sizeof *address),
                      .parent_address = AsBytes(parent, parent_word_count * sizeof *parent),
                      .node_name = node_name,
                      .device_name = device_name,
                      .vendor_name = vendor_name,
                      .values = {second, third, fourth},
                      .short_value = static_cast<uint16_t>(first)});
}

void GatewayScan::OnResolved(GWClientAsyncInfo* async) {
  const ResultCode result = GWClientEndIncrementalResolveAllNodes(async);
  ScanOf(async->user_value).End(result == ERR_OK ? kDeviceScanEnded : kDeviceFailed);
}

void GatewayScan::End(DeviceResult result) {
  GWClientDisconnectFromGateway(connection_);
  if (!called_off_) report_.End(result);
  Release();
}

void GatewayScan::Release() {
  if (--holds_ == 0) released_.Set();
}

}  // namespace obrinda
