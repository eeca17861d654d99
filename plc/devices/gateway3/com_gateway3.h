// The device for V3 controllers behind a gateway. No operation waits longer than ReplyTimeout for a
// gateway that says nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "plc/devices/gateway3/comm_driver_choice.h"
#include "plc/devices/gateway3/gateway_scan.h"
#include "plc/devices/v3/com_base3.h"

namespace obrinda {

class CPLCComGateway3 : public CPLCComBase3 {
 public:
  CPLCComGateway3(const PlcIni& ini, Handle logger);
  CPLCComGateway3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger);
  ~CPLCComGateway3() override;

  DeviceResult ScanNetwork(void* owner, ScanCallback callback) override;
  // A failure may leave the gateway connection open, for Close to release.
  DeviceResult Open() override;
  DeviceResult Close() override;
  DeviceResult SetTimeout(uint32_t ms) override;

 protected:
  DeviceResult SendService3(ByteView request, ByteView* reply) override;

  void InitCommDriver(const GatewayConnection& gateway);
  void FreeCommDriver() { driver_.reset(); }
  // Always takes the whole window of a resolution.
  DeviceResult ResolveNodeName(const char16_t* name);

 private:
  bool HasCommDriver(const char* operation) const;
  bool OpenChannel();
  bool AllocateBuffers();
  // Lets go of channel, buffers and connection, and answers the result of the disconnect.
  ResultCode Release();

  // Each channel asks for this, whatever an earlier one was granted.
  const uint32_t wanted_buffer_size_ = WantedBufferSize();
  std::optional<CommDriverChoice> driver_;
  // Set and cleared by Open and Close under this lock, which SetTimeout takes from any thread. It
  // comes after the connection's settings lock and before the gateway client's.
  std::mutex connection_lock_;
  std::optional<GWConnectionId> connection_id_;
  std::optional<GWChannelId> channel_id_;
  bool unanswered_ = false;  // The last request timed out.
  std::unique_ptr<uint8_t[]> reply_buffer_;
  std::optional<GatewayScan> scan_;
};

}  // namespace obrinda
