#include "plc/devices/gateway3/com_gateway3.h"

#include <array>
#include <cstring>
#include <mutex>

#include "plc/config/node_address_text.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr std::pair<uint16_t, uint16_t> kOldestClientVersion{1, 7};
constexpr int32_t kDefaultPort = 1217;
constexpr GWChannelId kNoChannel = 0xFFFFFFFF;
// For closing a channel that has just failed to answer; the disconnect frees it in any case.
constexpr uint32_t kPartingPatienceMs = 500;

GatewayConnection GatewayOf(const PlcIni& ini) {
  return {.comm_driver = ini.Text("gateway").value_or(""),
          .address = ini.Text("gatewayaddress").value_or("localhost"),
          .port = static_cast<uint32_t>(ini.Int("gatewayport", kDefaultPort))};
}

GatewayConnection GatewayOf(const PlcConfig* config) {
  if (config == nullptr || !config->gateway) return {};
  GatewayConnection gateway = *config->gateway;
  if (gateway.comm_driver.empty()) gateway.comm_driver = "Tcp/Ip";
  return gateway;
}

struct NameSearch {
  const CPLCComBase& device;
  std::u16string_view name;
  v3::NameResolution answers;
};

void OnNamedNode(Word context, const uint16_t* address, uint16_t word_count, const uint16_t*,
                 uint16_t, uint32_t, uint32_t, const char16_t* node_name, const char16_t*) {
  auto& search = *reinterpret_cast<NameSearch*>(context);
  if (search.name != node_name) return;
  if (search.answers.Offer(AsBytes(address, word_count * sizeof *address))) return;
  search.device.LogPrint(
      kLogError, ERR_FAILED,
      "CPLCComGateway3: Several plcs with the same nodename <%s> in the network exist\n",
      Narrow(search.name).c_str());
}

}  // namespace

CPLCComGateway3::CPLCComGateway3(const PlcIni& ini, Handle logger) : CPLCComBase3(ini, logger) {
  InitCommDriver(GatewayOf(ini));
}

CPLCComGateway3::CPLCComGateway3(const PlcConfig* config, const PlcDeviceDesc* device,
                                 Handle logger)
    : CPLCComBase3(config, device, logger) {
  InitCommDriver(GatewayOf(config));
}

CPLCComGateway3::~CPLCComGateway3() {
  scan_.reset();
  if (connection_id_) GWClientDisconnectFromGateway(*connection_id_);
  FreeCommDriver();
}

void CPLCComGateway3::InitCommDriver(const GatewayConnection& gateway) {
  uint16_t major = 0;
  uint16_t minor = 0;
  GWClientGetInterfaceVersion(&major, &minor);
  if (std::pair(major, minor) >= kOldestClientVersion) {
    LogPrint(kLogInfo, ERR_OK, "CPLCComGateway3: GwClient Version %u.%u detected", major, minor);
    init_result_ = InitResult::kReady;
  } else {
    TraceFailure("CPLCComGateway3: Unsupported (old) GwClient Version %u.%u detected!", major,
                 minor);
    init_result_ = InitResult::kNotSupported;
  }
  if (!driver_.emplace(gateway).Match()) {
    TraceFailure("CPLCComGateway3: GwClient: No CommDriver found");
  }
}

bool CPLCComGateway3::HasCommDriver(const char* operation) const {
  if (driver_ && driver_->matched()) return true;
  LogPrint(kLogError, ERR_OK, "CPLCComGateway3: <-%s() No matching CommDriver available",
           operation);
  return false;
}

DeviceResult CPLCComGateway3::Open() {
  TraceLine("CPLCComGateway3: ->Open()");
  if (!HasCommDriver("Open")) return kDeviceFailed;
  Release();

  GWConnectionId connection = 0;
  const ResultCode result = driver_->Connect(ReplyTimeout(), &connection, nullptr);
  if (result != ERR_OK) {
    LogPrint(kLogError, ERR_OK, "CPLCComGateway3: <-Open() Failed to open Gateway (Result = %d)",
             result);
    return kDeviceFailed;
  }
  {
    const std::lock_guard guard(connection_lock_);
    connection_id_ = connection;
  }

  const auto resolve = [this](const char16_t* name) { return ResolveNodeName(name); };
  if (!plc_address_.known() && !FindPlc("CPLCComGateway3", resolve)) return kDeviceFailed;
  TraceLine("CPLCComGateway3: Open() PlcAddress = %s",
            NodeAddressFormat(plc_address_.words()).c_str());
  if (!OpenChannel()) {
    // The controller may have moved since its name was resolved.
    plc_address_.DropResolved();
    const bool found = ResolveNodeName(plc_address_.node_name().c_str()) == kDeviceOk;
    if (!found || !OpenChannel()) return kDeviceFailed;
  }

  LogPrint(kLogInfo, ERR_OK,
           "CPLCComGateway3: Open() open channel successfull, CommBuffersize = %d, bMotorola = %d",
           static_cast<int32_t>(buffer_size_), target_order_ == ByteOrder::kBig);
  if (!AllocateBuffers()) {
    LogPrint(kLogDeviceTrace, ERR_FAILED,
             "CPLCComGateway3: <-Open() out of memory or misaligned, tried to get %d Bytes",
             static_cast<int32_t>(RoundUp(buffer_size_, sizeof(uint32_t))));
    return kDeviceFailed;
  }
  TraceLine("CPLCComGateway3: <-Open() Gateway opened successfully");
  return kDeviceOk;
}

bool CPLCComGateway3::OpenChannel() {
  std::array<uint16_t, v3::PlcAddress::kMaxWords> words{};
  std::memcpy(words.data(), plc_address_.words().data(), plc_address_.words().size());
  const PeerAddress address{PEER_ADDRESS_ABSOLUTE, 0, plc_address_.word_count(), words.data()};

  GWChannelId channel = kNoChannel;
  uint8_t motorola = 0;
  GWClientBeginOpenChannel2(*connection_id_, address, {.buffer_size = wanted_buffer_size_},
                            &channel, &buffer_size_, &motorola, nullptr);
  SetTargetByteOrder(motorola != 0);
  if (channel != kNoChannel) channel_id_ = channel;
  return channel_id_.has_value();
}

bool CPLCComGateway3::AllocateBuffers() {
  // The first also refuses a senseless size, which came from the gateway.
  return AllocateRequestBuffer() && CatchingExhaustion(false, [this] {
           reply_buffer_ = std::make_unique_for_overwrite<uint8_t[]>(buffer_size_);
           return true;
         });
}

DeviceResult CPLCComGateway3::Close() {
  TraceLine("CPLCComGateway3: ->Close()");
  const bool connected = connection_id_.has_value();
  const ResultCode result = Release();
  if (connected) DeleteSymbols();
  TraceLine("CPLCComGateway3: <-Close(Result = %d)", result);
  return result == ERR_OK ? kDeviceOk : kDeviceFailed;
}

ResultCode CPLCComGateway3::Release() {
  FreeRequestBuffer();
  reply_buffer_.reset();
  std::optional<GWConnectionId> connection;
  {
    const std::lock_guard guard(connection_lock_);
    connection = std::exchange(connection_id_, std::nullopt);
  }
  if (!connection) return kDeviceFailed;
  if (std::exchange(unanswered_, false)) gw::SetPatience(*connection, kPartingPatienceMs);
  if (const std::optional channel = std::exchange(channel_id_, std::nullopt)) {
    GWClientBeginCloseChannel(*connection, *channel, nullptr);
  }
  return GWClientDisconnectFromGateway(*connection);
}

DeviceResult CPLCComGateway3::SetTimeout(uint32_t ms) {
  const DeviceResult result = CPLCComBase3::SetTimeout(ms);
  const std::lock_guard guard(connection_lock_);
  if (connection_id_) gw::SetPatience(*connection_id_, ReplyTimeout());
  return result;
}

DeviceResult CPLCComGateway3::SendService3(ByteView request, ByteView* reply) {
  if (!connection_id_ || !channel_id_ || !reply_buffer_) return kDeviceFailed;
  GWReplyBuffer buffer{reply_buffer_.get(), buffer_size_};
  const ResultCode result = GWClientBeginSendRequest(*connection_id_, *channel_id_, request.data(),
                                                     request.size(), &buffer, nullptr);
  unanswered_ = result == ERR_TIMEOUT;
  if (result != ERR_OK) return kDeviceFailed;
  *reply = AsBytes(buffer.data, buffer.size);
  return kDeviceOk;
}

DeviceResult CPLCComGateway3::ResolveNodeName(const char16_t* name) {
  if (name == nullptr) return kDeviceBadArgument;
  if (!connection_id_) return kDeviceFailed;
  NameSearch search{*this, name};
  // A configured address stays, so any other node that answers to it is a second one.
  const bool configured = plc_address_.known();
  if (configured) search.answers.Offer(plc_address_.words());

  // The window bounds this wait, and may be longer than the patience.
  gw::SetPatience(*connection_id_, platform::kForever);
  GWClientAsyncInfo async{};
  const ResultCode result = GWClientBeginIncrementalResolveName(
      name, *connection_id_, reinterpret_cast<Word>(&search), OnNamedNode, &async);
  gw::SetPatience(*connection_id_, ReplyTimeout());
  const ScopeExit withdraw([&] {
    if (result == ERR_PENDING) gw::Withdraw(async);
  });

  std::optional<ByteVector> words = search.answers.Await();
  if (!words || configured) return kDeviceFailed;
  plc_address_.SetResolved(std::move(*words));
  return kDeviceOk;
}

DeviceResult CPLCComGateway3::ScanNetwork(void* owner, ScanCallback callback) {
  TraceLine("CPLCComGateway3: ->ScanNetwork()");
  if (!HasCommDriver("ScanNetwork")) return kDeviceFailed;
  const ResultCode result =
      scan_.emplace(*this, v3::ScanReport(owner, callback)).Start(*driver_, ReplyTimeout());
  if (result == ERR_PENDING) return kDeviceOk;
  LogPrint(kLogError, ERR_OK,
           "CPLCComGateway3: <-ScanNetwork() Connect to Gateway failed (Result = %d)", result);
  return kDeviceFailed;
}

}  // namespace obrinda
