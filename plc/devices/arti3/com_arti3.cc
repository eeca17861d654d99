#include "plc/devices/arti3/com_arti3.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "platform/stop.h"
#include "plc/config/node_address_text.h"
#include "plc/devices/v3/scan_report.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr uint32_t kOpenPollMs = 1000;

bool IsUnderWay(ResultCode result) { return result == ERR_OK || result == ERR_PENDING; }

void Report(const v3::ScanReport& report, const NameQuery::Answer& answer) {
  if (answer.result != ERR_OK) {
    return report.End(answer.result == ERR_TIMEOUT ? kDeviceScanEnded : kDeviceFailed);
  }
  const NodeDescription& node = answer.node;
  report.Found({.address = answer.address.bytes(),
                .parent_address = node.parent.bytes(),
                .node_name = node.node_name.data(),
                .device_name = node.device_name.data(),
                .vendor_name = node.vendor_name.data(),
                .values = node.values,
                .short_value = node.short_value},
               answer.last);
}

}  // namespace

CPLCComARTI3::CPLCComARTI3(const PlcIni& ini, Handle logger) : CPLCComBase3(ini, logger) {
  TraceLine("CPLCComARTI3: ->::CPLCComARTI3(pszIniFile=0x%p, ulId=%d, hLogger=0x%" PRIxPTR ")",
            ini.path().c_str(), static_cast<int32_t>(ini.id()),
            reinterpret_cast<uintptr_t>(logger));
  CPLCComARTI3::InitChannelMembers();
  TraceLine("CPLCComARTI3: <-::CPLCComARTI3()");
}

CPLCComARTI3::CPLCComARTI3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger)
    : CPLCComBase3(config, device, logger) {
  TraceLine("CPLCComARTI3: ->::CPLCComARTI3(PlcConfig=0x%p, PlcDeviceDesc=0x%p, hLogger=0x%" PRIxPTR
            ")",
            config, device, reinterpret_cast<uintptr_t>(logger));
  CPLCComARTI3::InitChannelMembers();
  TraceLine("CPLCComARTI3: <-::CPLCComARTI3()");
}

CPLCComARTI3::~CPLCComARTI3() {
  TraceLine("CPLCComARTI3: ->::~CPLCComARTI3");
  scan_.reset();
  Release();
}

void CPLCComARTI3::InitChannelMembers() {
  channel_handle_ = 0;
  init_result_ = InitResult::kReady;
}

DeviceResult CPLCComARTI3::Open() {
  TraceLine("CPLCComARTI3: ->Open()");
  Release();
  buffer_size_ = WantedBufferSize();
  SetTargetByteOrder(false);
  if (!AllocateBuffers()) {
    LogPrint(kLogDeviceTrace, ERR_FAILED,
             "CPLCComARTI3: <-Open() out of memory or misaligned, tried to get %d Bytes",
             static_cast<int32_t>(RoundUp(buffer_size_, sizeof(uint32_t))));
    return kDeviceFailed;
  }
  const auto resolve = [this](const char16_t* name) { return ResolveNodeName(name); };
  if (!plc_address_.known() && !FindPlc("CPLCComARTI3", resolve)) return kDeviceFailed;
  TraceLine("CPLCComARTI3: Open() PlcAddress = %s",
            NodeAddressFormat(plc_address_.words()).c_str());
  if (!OpenChannel() || !Listen()) return kDeviceFailed;

  LogPrint(kLogInfo, ERR_OK,
           "CPLCComARTI3: <-Open() open channel successfull, CommBuffersize = %d, bMotorola = %d",
           static_cast<int32_t>(buffer_size_), target_order_ == ByteOrder::kBig);
  return kDeviceOk;
}

bool CPLCComARTI3::AllocateBuffers() {
  return AllocateRequestBuffer() && CatchingExhaustion(false, [this] {
           send_buffer_ = std::make_unique_for_overwrite<uint8_t[]>(buffer_size_);
           return true;
         });
}

bool CPLCComARTI3::OpenChannel() {
  uint32_t request = 0;
  ResultCode result = RequestChannel(&request);
  if (!IsUnderWay(result)) {
    LogPrint(kLogDeviceTrace, ERR_FAILED,
             "CPLCComARTI3: <-Open() NetClientOpenChannel failed, Result = %d", result);
    return false;
  }
  if (AwaitChannel(request) == ERR_OK) return true;
  if (platform::StopRequested()) return false;

  // The controller may have moved since its name was resolved.
  plc_address_.DropResolved();
  if (ResolveNodeName(plc_address_.node_name().c_str()) != kDeviceOk) return false;
  result = RequestChannel(&request);
  if (IsUnderWay(result)) result = AwaitChannel(request);
  if (result == ERR_OK) return true;
  LogPrint(kLogDeviceTrace, ERR_FAILED,
           "CPLCComARTI3: <-Open() NetClientOpenChannelResult failed, Result = %d, Channel = %d",
           result, channel_handle_);
  return false;
}

ResultCode CPLCComARTI3::RequestChannel(uint32_t* request) {
  const NodeAddress address = NodeAddress::FromBytes(plc_address_.words());
  return NetClientOpenChannel(address.AsPeer(), buffer_size_, request);
}

ResultCode CPLCComARTI3::AwaitChannel(uint32_t request) {
  int32_t motorola = 0;
  ResultCode result = ERR_PENDING;
  while (result == ERR_PENDING) {
    result = NetClientOpenChannelResult(request, &channel_handle_, &buffer_size_, &motorola);
    if (!platform::PauseUnlessStopped(kOpenPollMs) && result == ERR_PENDING) {
      NetClientAbandonOpenRequest(request);
      result = ERR_CHANNEL_TIMEOUT;
    }
  }
  SetTargetByteOrder(motorola != 0);
  return result;
}

bool CPLCComARTI3::Listen() {
  const ResultCode result =
      NetClientRegisterAppInterface(channel_handle_, reply_context_.emplace(channel_handle_).app());
  if (result == ERR_OK) return true;
  LogPrint(kLogDeviceTrace, ERR_FAILED,
           "CPLCComARTI3: <-Open() NetClientRegisterAppInterface failed, Result = %d, Channel = %d",
           result, channel_handle_);
  Release();
  return false;
}

DeviceResult CPLCComARTI3::Close() {
  TraceLine("CPLCComARTI3: ->Close()");
  const NetClientChannelHandle channel = channel_handle_;
  const ResultCode result = Release();
  if (channel != 0) DeleteSymbols();
  if (result != ERR_OK) {
    LogPrint(kLogDeviceTrace, ERR_FAILED,
             "CPLCComARTI3: <-Close() close Channel failed, Result = %d, Channel = %d", result,
             channel);
    return kDeviceFailed;
  }
  TraceLine("CPLCComARTI3: <-Close() close channel successfull");
  return kDeviceOk;
}

ResultCode CPLCComARTI3::Release() {
  ResultCode result = ERR_OK;
  if (const NetClientChannelHandle channel = std::exchange(channel_handle_, 0)) {
    if (reply_context_) NetClientUnregisterAppInterface(channel, reply_context_->app());
    result = NetClientCloseChannel(channel);
  }
  reply_context_.reset();
  send_buffer_.reset();
  FreeRequestBuffer();
  return result;
}

DeviceResult CPLCComARTI3::SendService3(ByteView request, ByteView* reply) {
  TraceLine("CPLCComARTI3: ->SendService3()");
  *reply = {};
  if (const ResultCode failure = SendRequest(request)) {
    LogPrint(kLogDeviceTrace, ERR_FAILED,
             "CPLCComARTI3: <-SendService3() NetClientSend failed, Result = %d, Channel = %d",
             failure, channel_handle_);
    return kDeviceFailed;
  }
  const V3ReplyContext::Outcome outcome = reply_context_->Await(ReplyTimeout());
  // A peer may also end the channel with the error 0.
  if (outcome.status != ERR_OK || outcome.reply.data() == nullptr) {
    LogPrint(kLogDeviceTrace, ERR_FAILED, "CPLCComARTI3: <-SendService3() failed, Result = %d",
             outcome.status);
    return kDeviceFailed;
  }
  *reply = outcome.reply;
  return kDeviceOk;
}

// Refuses as the channel would, but before the copy is touched that the channel may still read.
ResultCode CPLCComARTI3::SendRequest(ByteView request) {
  if (!reply_context_) return ERR_FAILED;
  if (request.size() > buffer_size_) return ERR_CLIENT_MESSAGE_SIZE;
  if (!reply_context_->Expect()) return ERR_CLIENT_NOT_SENDING;
  std::ranges::copy(request, send_buffer_.get());
  const ResultCode result =
      NetClientSend(channel_handle_, send_buffer_.get(), static_cast<uint32_t>(request.size()));
  if (result != ERR_OK) reply_context_->Withdraw();
  return result;
}

DeviceResult CPLCComARTI3::ResolveNodeName(const char16_t* name) {
  if (name == nullptr) return kDeviceBadArgument;
  v3::NameResolution answers;
  // A configured address stays, so any other node that answers to it is a second one.
  const bool configured = plc_address_.known();
  if (configured) answers.Offer(plc_address_.words());
  NameQuery query([&](const NameQuery::Answer& answer) {
    if (answer.result != ERR_OK || answers.Offer(answer.address.bytes())) return;
    TraceFailure("CPLCComARTI3: Several plcs with the same nodename <%s> in the network exist\n",
                 Narrow(name).c_str());
  });
  query.AskForName(name);

  std::optional<ByteVector> words = answers.Await();
  if (!words || configured) return kDeviceFailed;
  plc_address_.SetResolved(std::move(*words));
  return kDeviceOk;
}

DeviceResult CPLCComARTI3::ScanNetwork(void* owner, ScanCallback callback) {
  TraceLine("CPLCComARTI3: ->ScanNetwork()");
  scan_.emplace([report = v3::ScanReport(owner, callback)](const NameQuery::Answer& answer) {
    Report(report, answer);
  });
  const ResultCode result = scan_->AskAll();
  TraceLine("CPLCComARTI3: <-ScanNetwork(): NSResolveAll2 returned %d", result);
  if (result == ERR_NO_FREE_ENTRY) return kDeviceScanBusy;
  if (result != ERR_FAILED) return kDeviceOk;
  // No last record may ever come, and the caller would wait for it for good.
  scan_.reset();
  return kDeviceFailed;
}

}  // namespace obrinda
