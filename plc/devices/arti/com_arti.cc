// CPLCComARTI: its connection and its raw services.
#include "plc/devices/arti/com_arti.h"

#include <cinttypes>

#include "arti/client/file_access.h"
#include "arti/symbolic/symbol_table_man.h"

namespace obrinda {
namespace {

constexpr int32_t kNoChannel = SYMARTI_BAD_COMM;
constexpr int32_t kReserved = -1;

}  // namespace

CPLCComARTI::CPLCComARTI(const PlcIni& ini, Handle logger)
    : CPLCComBase(ini, logger), link_(ArtiLinkConfig::FromIni(ini)) {
  TraceLine("CPLCComARTI: ->::CPLCComARTI(pszIniFile=0x%p, ulId=%d, hLogger=0x%" PRIxPTR ")",
            ini.path().c_str(), static_cast<int32_t>(id_), reinterpret_cast<uintptr_t>(logger));
  FinishConstruction();
}

CPLCComARTI::CPLCComARTI(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger)
    : CPLCComBase(config, logger), link_(ArtiLinkConfig::FromRecords(config, device)) {
  TraceLine("CPLCComARTI: ->::CPLCComARTI(pConfig=0x%p, pDevice=0x%p, hLogger=0x%" PRIxPTR ")",
            config, device, reinterpret_cast<uintptr_t>(logger));
  FinishConstruction();
}

CPLCComARTI::CPLCComARTI(uint32_t id, Handle logger)
    : CPLCComBase(id, logger), link_(ArtiLinkConfig::Local()) {
  TraceLine("CPLCComARTI: ->::CPLCComARTI(ulId=%d, hLogger=0x%" PRIxPTR ")",
            static_cast<int32_t>(id), reinterpret_cast<uintptr_t>(logger));
  FinishConstruction();
}

void CPLCComARTI::FinishConstruction() {
  CPLCComARTI::SetTargetByteOrder(false);
  init_result_ = CPLCComARTI::LoadEntryTable() ? InitResult::kReady : InitResult::kNoLibrary;
  TraceLine("CPLCComARTI: <-::CPLCComARTI()");
}

CPLCComARTI::~CPLCComARTI() {
  TraceLine("CPLCComARTI: ->::~CPLCComARTI()");
  CPLCComARTI::Close();
  TraceLine("CPLCComARTI: <-::~CPLCComARTI()");
}

bool CPLCComARTI::LoadEntryTable() {
  entries_ = {};
  return true;
}

void CPLCComARTI::SetTargetByteOrder(bool motorola) {
  CPLCComBase::SetTargetByteOrder(motorola || link_.motorola);
}

uint32_t CPLCComARTI::GetRequestFlags() const { return symbolic::RequestFlags(target_order_); }

DeviceResult CPLCComARTI::Open() {
  TraceLine("CPLCComARTI: ->Open");
  // A channel that is still there would keep its link alive, with the error that the link has had.
  if (channel_ != kNoChannel) Close();
  buffer_size_ = configured_buffer_size_;
  if (OpenChannel() != kDeviceOk) {
    TraceLine("CPLCComARTI: <-Open(lResult=%d)", kDeviceFailed);
    return kDeviceFailed;
  }
  if (channel_ == kNoChannel) {
    TraceLine("CPLCComARTI: <-Open(lResult=%d): No connection", kDeviceFailed);
    return kDeviceFailed;
  }

  if (const auto entry = symbolic::GetSymbolTableMan().FindEntry(channel_)) {
    // Not through the special mode, which would make every later connection of the process go on
    // with old addresses when its project changes.
    if (link_.direct_addresses_only) entry->adopts_project = true;
    // Direct addresses work without the load that would set it.
    entry->order = target_order_;
  }
  Call(entries_.SymARTISetIdentityCheck, precheck_identity_ ? 1 : 0);
  if (entries_.ARTISetCommTimeout != nullptr) {
    entries_.ARTISetCommTimeout(channel_, timeout_.load());
  }
  if (entries_.SymARTISetSymbolFilePath != nullptr) {
    const std::string& directory = link_.symbol_directory;
    entries_.SymARTISetSymbolFilePath(directory.empty() ? nullptr : directory.c_str());
  }
  TraceLine("CPLCComARTI: <-Open(lResult=%d)", kDeviceOk);
  return kDeviceOk;
}

// Fails only for want of a function to open with.
DeviceResult CPLCComARTI::OpenChannel() {
  const ARTIDriverDesc driver = link_.Description();
  const auto size = static_cast<int32_t>(buffer_size_);
  const auto version = static_cast<uint16_t>(link_.max4version);
  if (entries_.SymARTIOpenChannelLogged != nullptr) {
    TraceLine("CPLCComARTI: ARTI Version >= 2.5 detected");
    const bool logging = trace_.on();
    channel_ = entries_.SymARTIOpenChannelLogged(&driver, kReserved, size, link_.hw_type, version,
                                                 logging ? trace_.logger() : kInvalidHandle,
                                                 logging ? trace_.filter() & kLogDeviceTrace : 0);
    TraceLine("CPLCComARTI: m_pfSymARTIOpenChannelLogged m_ulChannel=%d", channel_);
  } else if (entries_.SymARTIOpenChannelExt != nullptr) {
    TraceLine("CPLCComARTI: ARTI Version <= 2.4 detected");
    channel_ = entries_.SymARTIOpenChannelExt(&driver, kReserved, size, link_.hw_type, version);
  } else {
    TraceFailure("CPLCComARTI: Corrupt ARTI version detected");
    return kDeviceFailed;
  }
  return kDeviceOk;
}

DeviceResult CPLCComARTI::Close() {
  TraceLine("CPLCComARTI: ->Close()");
  const bool was_open = channel_ != kNoChannel;
  const bool closed = was_open && Call(entries_.SymARTICloseChannel) == kDeviceOk;
  channel_ = kNoChannel;
  ForgetSymbols();
  TraceLine("CPLCComARTI: <-Close(lResult=%d)", closed ? kDeviceOk : kDeviceFailed);
  return closed || !was_open ? kDeviceOk : kDeviceFailed;
}

DeviceResult CPLCComARTI::Login() {
  if (entries_.SymARTILoginResultEx == nullptr && entries_.SymARTILoginResult == nullptr) {
    return kDeviceFailed;
  }
  if (const DeviceResult error = Call(entries_.SymARTILogin, GetRequestFlags(), timeout_.load())) {
    return error;
  }
  if (entries_.SymARTILoginResultEx == nullptr) return Call(entries_.SymARTILoginResult);

  auto size = static_cast<int32_t>(buffer_size_);
  const DeviceResult result = Call(entries_.SymARTILoginResultEx, &size);
  if (result == kDeviceOk) AdaptBufferSize(size);
  return result;
}

void CPLCComARTI::AdaptBufferSize(int32_t controller_size) {
  if (controller_size <= 0) return;
  if (buffer_size_ != 0 && buffer_size_ <= static_cast<uint32_t>(controller_size)) return;
  buffer_size_ = controller_size;
  if (entries_.SymARTISetCommBufferSize != nullptr) {
    entries_.SymARTISetCommBufferSize(channel_, controller_size);
  }
  TraceLine("CPLCComARTI: Target buffer size adapted to plc = %d", controller_size);
}

DeviceResult CPLCComARTI::Logout() {
  if (entries_.SymARTILogoutResult == nullptr) return kDeviceFailed;
  const DeviceResult sent = Call(entries_.SymARTILogout, GetRequestFlags(), timeout_.load());
  return sent != kDeviceOk ? sent : Call(entries_.SymARTILogoutResult);
}

DeviceResult CPLCComARTI::GetPlcStatus(int32_t* status) {
  if (entries_.SymARTIGetPLCStateResult == nullptr) return kDeviceFailed;
  uint8_t state = 0;
  DeviceResult result = Call(entries_.SymARTIGetPLCState, GetRequestFlags(), timeout_.load());
  if (result == kDeviceOk) result = Call(entries_.SymARTIGetPLCStateResult, &state);
  if (result == kDeviceOk && status != nullptr) *status = state;
  return result;
}

DeviceResult CPLCComARTI::GetLastDeviceError() {
  if (entries_.SymARTIGetLastError == nullptr) return kDeviceFailed;
  return entries_.SymARTIGetLastError(channel_);
}

DeviceResult CPLCComARTI::SendService(ByteView request, ByteVector* reply) {
  if (entries_.ARTISendData == nullptr || entries_.ARTIGetReplySize == nullptr ||
      entries_.ARTIGetMessage == nullptr) {
    return kDeviceFailed;
  }
  const int32_t sent =
      entries_.ARTISendData(channel_, request.data(), static_cast<int32_t>(request.size()),
                            GetRequestFlags(), timeout_.load());
  if (sent < 0) return sent;
  const int32_t size = entries_.ARTIGetReplySize(channel_);
  if (size < 0) return size;

  // An empty reply is taken too, or the next request would find it.
  ByteVector received(std::max(size, 1));
  const int32_t copied = entries_.ARTIGetMessage(channel_, received.data(), size, 1);
  if (copied < 0) return copied;
  received.resize(copied);
  if (reply != nullptr) *reply = std::move(received);
  return kDeviceOk;
}

DeviceResult CPLCComARTI::UploadFile(const char* plc_file, const char* local_file,
                                     int32_t* refusal) {
  const arti::FileAccess access(channel_);
  return CPLCComBase::UploadFile(plc_file, local_file, refusal);
}

DeviceResult CPLCComARTI::DownloadFile(const char* local_file, const char* plc_file,
                                       int32_t* refusal) {
  const arti::FileAccess access(channel_);
  return CPLCComBase::DownloadFile(local_file, plc_file, refusal);
}

}  // namespace obrinda
