// The device that reaches a V3 controller through this program's own V3 network, with no gateway.
#pragma once

#include <memory>
#include <optional>

#include "plc/devices/arti3/name_query.h"
#include "plc/devices/arti3/reply_context.h"
#include "plc/devices/v3/com_base3.h"

namespace obrinda {

class CPLCComARTI3 : public CPLCComBase3 {
 public:
  CPLCComARTI3(const PlcIni& ini, Handle logger);
  CPLCComARTI3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger);
  ~CPLCComARTI3() override;

  DeviceResult ScanNetwork(void* owner, ScanCallback callback) override;
  // Takes a second at least, and 5 s more for a node name.
  DeviceResult Open() override;
  DeviceResult Close() override;

 protected:
  // After a time-out, every request fails until the late reply has come or the channel is reopened.
  DeviceResult SendService3(ByteView request, ByteView* reply) override;

  virtual void InitChannelMembers();
  // Always takes the whole window of a resolution.
  virtual DeviceResult ResolveNodeName(const char16_t* name);

 private:
  bool AllocateBuffers();
  bool OpenChannel();
  ResultCode RequestChannel(uint32_t* request);
  ResultCode AwaitChannel(uint32_t request);
  bool Listen();
  ResultCode SendRequest(ByteView request);
  // Lets go of the channel and the buffers, and answers the result of closing the channel.
  ResultCode Release();

  NetClientChannelHandle channel_handle_ = 0;  // 0 while there is none.
  std::optional<V3ReplyContext> reply_context_;
  // A copy of the last request, from which the channel may resend after the caller has given up.
  std::unique_ptr<uint8_t[]> send_buffer_;
  std::optional<NameQuery> scan_;
};

}  // namespace obrinda
