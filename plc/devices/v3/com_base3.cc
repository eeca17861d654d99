// CPLCComBase3: its parameters, the service frame and the online session.
#include "plc/devices/v3/com_base3.h"

#include <algorithm>
#include <array>
#include <utility>

#include "components/cmpusermgr/cmpusermgr.h"
#include "plc/config/records.h"
#include "plc/devices/v3/session_messages.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr uint32_t kDefaultBufferSize = 512000;
constexpr uint32_t kMinBufferSize = 10000;
// The size may be a gateway's word.
constexpr uint32_t kMaxBufferSize = 64 << 20;

constexpr size_t kMaxCredentialLength = 254;

// The two sources of the device's parameters, alike.
struct IniParameters {
  std::optional<std::string> Text(std::string_view name) const { return ini.TextParameter(name); }
  int32_t Int(std::string_view name) const { return ini.IntParameter(name, 0); }

  const PlcIni& ini;
};

struct RecordParameters {
  std::optional<std::string> Text(std::string_view name) const {
    return DeviceDescGetString(name, device);
  }
  int32_t Int(std::string_view name) const { return DeviceDescGetInt(name, 0, device); }

  const PlcDeviceDesc* device;
};

}  // namespace

template <typename Parameters>
void CPLCComBase3::Configure(const Parameters& parameters) {
  plc_address_ = v3::PlcAddress(parameters.Text("Address").value_or(""));
  address_resolution_ = parameters.Int("ClientAddressResolution") != 0;
  user_ = parameters.Text("User").value_or("").substr(0, kMaxCredentialLength);
  password_ = parameters.Text("Password").value_or("").substr(0, kMaxCredentialLength);
  expand_simple_arrays_ = parameters.Int("DontExpandSimpleTypeArrays") == 0;
}

CPLCComBase3::CPLCComBase3(const PlcIni& ini, Handle logger) : CPLCComBase(ini, logger) {
  Configure(IniParameters{ini});
}

CPLCComBase3::CPLCComBase3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger)
    : CPLCComBase(config, logger) {
  Configure(RecordParameters{device});
}

CPLCComBase3::~CPLCComBase3() = default;

uint32_t CPLCComBase3::WantedBufferSize() const {
  return buffer_size_ == 0 ? kDefaultBufferSize : std::max(buffer_size_, kMinBufferSize);
}

bool CPLCComBase3::AllocateRequestBuffer() {
  FreeRequestBuffer();
  if (buffer_size_ == 0 || buffer_size_ > kMaxBufferSize) return false;
  return CatchingExhaustion(false, [this] {
    // Not cleared, so that the pages which no request reaches cost nothing.
    request_buffer_ = std::make_unique_for_overwrite<uint8_t[]>(buffer_size_);
    request_buffer_size_ = buffer_size_;
    return true;
  });
}

void CPLCComBase3::FreeRequestBuffer() {
  request_buffer_.reset();
  request_buffer_size_ = 0;
}

uint32_t CPLCComBase3::ReplyTimeout() const {
  const uint64_t one_way = uint64_t{timeout_.load()} * std::max<uint32_t>(tries_, 1);
  return 2 * std::min<uint64_t>(one_way, platform::kForever / 2);
}

bool CPLCComBase3::FindPlc(const char* device,
                           const std::function<DeviceResult(const char16_t*)>& resolve) {
  const std::u16string& name = plc_address_.node_name();
  if (name.empty()) {
    LogPrint(kLogError, ERR_OK, "%s: <-Open() No valid PlcAddress", device);
    return false;
  }
  if (resolve(name.c_str()) == kDeviceOk) return true;
  LogPrint(kLogError, ERR_OK, "%s: <-Open() Could not resolve nodename <%s>", device,
           Narrow(name).c_str());
  return false;
}

v3::Request CPLCComBase3::Begin(v3::Service service) {
  const ByteSpan buffer(request_buffer_.get(), std::min(request_buffer_size_, buffer_size_));
  return {buffer, target_order_, session_id_, service};
}

v3::Reply CPLCComBase3::Send(v3::Request& request) {
  const ByteView message = request.Finish();
  ByteView reply;
  if (message.empty() || SendService3(message, &reply) != kDeviceOk) return {};
  return {reply, request.order(), request.service()};
}

void CPLCComBase3::TraceFailedStep(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  trace_.Print(kLogDeviceTrace, ERR_FAILED, format, args);
  va_end(args);
}

DeviceResult CPLCComBase3::TraceExit(const char* operation, DeviceResult result) const {
  if (result == kDeviceOk) {
    TraceLine("CPLCComBase3: <-%s() successful", operation);
  } else {
    TraceFailedStep("CPLCComBase3: <-%s() failed, lResult=%d", operation, result);
  }
  return result;
}

DeviceResult CPLCComBase3::SendService(ByteView request, ByteVector* reply) {
  ByteView received;
  const DeviceResult result = SendService3(request, &received);
  if (result != kDeviceOk) received = {};
  if (reply != nullptr) reply->assign(received.begin(), received.end());
  return result;
}

DeviceResult CPLCComBase3::CheckReload(int32_t* refusal) {
  SetResult(refusal, kDeviceNotSupported);
  return kDeviceOk;
}

DeviceResult CPLCComBase3::Login() {
  TraceLine("CPLCComBase3: ->Login()");
  const v3::Reply reply = IdentifyDevice() ? SendCredentials() : v3::Reply();
  const auto login = reply.other_kind() ? v3::LoginReply() : v3::DecodeLogin(reply);
  if (!login) {
    TraceFailedStep("CPLCComBase3: <-Login() failed, Result = %d", kDeviceFailed);
    return kDeviceFailed;
  }

  session_id_ = login->session.value_or(session_id_.load());
  if (login->result == v3::kUserRejected) {
    LogPrint(kLogError, ERR_FAILED, "Velmor Error: Invalid Online User=%s!", user_.c_str());
  } else if (login->result == v3::kPasswordRejected) {
    LogPrint(kLogError, ERR_FAILED, "Velmor Error: Invalid Online Password!");
  }
  if (login->result != ERR_OK) {
    TraceFailedStep("CPLCComBase3: <-Login() failed, Result = %d", login->result);
    return kDeviceFailed;
  }
  TraceLine("CPLCComBase3: <-Login() successfull, SessionId = %d, Result = %d",
            static_cast<int32_t>(session_id_), login->result);
  return kDeviceOk;
}

bool CPLCComBase3::IdentifyDevice() {
  const v3::Reply reply = Call(v3::kIdentifyDevice);
  const auto device = v3::DecodeDeviceIdentity(reply);
  // The identity serves only the log, so a controller need not know the service.
  if (!device) return reply.other_kind();

  LogPrint(kLogInfo, ERR_OK, "CPLCComBase3: Login() to %s, Device: %s", device->node_name.c_str(),
           device->device_name.c_str());
  TraceLine("CPLCComBase3: Login() AddInfo: ID: 0x%X, Vendor: %s, Version: 0x%X, Type: 0x%X",
            device->id, device->vendor_name.c_str(), device->version, device->type);
  return true;
}

v3::Reply CPLCComBase3::SendCredentials() {
  uint32_t challenge = 0;
  std::array<uint8_t, RoundUp(kMaxCredentialLength + 1, 4)> scrambled{};
  uint32_t length = scrambled.size();
  if (UserMgrGetChallenge(&challenge) != ERR_OK ||
      UserMgrCryptPassword(password_.c_str(), scrambled.data(), &length, kCryptTypeScramble,
                           challenge) != ERR_OK) {
    return {};
  }
  return Call(
      v3::kLogin, v3::EncodeLogin,
      v3::Credentials{kCryptTypeScramble, challenge, user_, AsBytes(scrambled.data(), length)});
}

DeviceResult CPLCComBase3::Logout() {
  TraceLine("CPLCComBase3: ->Logout()");
  DeviceResult result = kDeviceOk;
  if (session_id_ != 0) {
    const v3::Reply reply = Call(v3::kLogout, v3::EncodeLogout, session_id_);
    const auto session = static_cast<int32_t>(session_id_.exchange(0));
    // Once a reply came back the logout counts as done, whatever it says; that goes to the log.
    if (reply.lost()) result = kDeviceFailed;
    const auto logout = reply.answered() ? v3::DecodeLogout(reply) : std::nullopt;
    // A reply that names no result has nothing against the logout.
    const int32_t outcome = logout ? logout->result.value_or(0) : 0;
    if (logout && outcome == 0) {
      TraceLine("CPLCComBase3: Logout() from Device successfull, SessionId = %d, Result = %d",
                session, outcome);
    } else if (logout) {
      TraceFailedStep("CPLCComBase3: Logout() from Device failed, SessionId = %d, Result = %d",
                      session, outcome);
    }
  }
  LogPrint(kLogDeviceTrace, result == kDeviceOk ? ERR_OK : ERR_FAILED,
           "CPLCComBase3: <-Logout() Result = %d", result);
  return result;
}

}  // namespace obrinda
