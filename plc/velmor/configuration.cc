// Configuring a connection from records or an ini file, and making the device for it.
#include <algorithm>

#include "components/sysfile/sysfile.h"
#include "platform/file.h"
#include "plc/config/records.h"
#include "plc/devices/factory.h"
#include "plc/velmor/operation.h"
#include "support/text.h"

namespace obrinda {
namespace {

// Takes a connection's settings from the caller's records or an ini file and makes the device that
// works by them. SetConfig and LoadConfig fill the members under settings_lock_, then AcceptConfig
// passes on the new name and may reset the state. MakeOwnDevice builds the device from a copy of
// the settings and stores it under the same lock. The CVelmor methods that configure the
// connection or create its device hold the online access, while SetTimeout and the getters of its
// members take settings_lock_ alone.
constexpr char kTempConfig[] = "ConfigTemp.ini";
constexpr char kWriteThroughReadCache[] = "WriteThroughReadCache";
constexpr char kCheckDataChangeOnPlc[] = "CheckDataChangeOnPlc";
constexpr std::string_view kPlcKey = "PLC";
constexpr size_t kMaxPathSize = 255;
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kSimulationTimeMs = 10000;

struct Interface {
  InterfaceType type;
  const char* name;  // In an ini file; the log puts "IT_" before it.
};

// Searched both ways: ReadIniKeys finds the type by its name, MakeOwnDevice the name by its type.
// A type that isn't here, such as IT_NONE, gets no device.
constexpr Interface kInterfaces[] = {
    {IT_SIMULATION, "SIMULATION"}, {IT_ARTI, "ARTI"},         {IT_GATEWAY, "GATEWAY"},
    {IT_DIRECT, "DIRECT"},         {IT_GATEWAY3, "GATEWAY3"}, {IT_SIMULATION3, "SIMULATION3"},
    {IT_ARTI3, "ARTI3"},
};

bool IsSimulation(InterfaceType type) { return type == IT_SIMULATION || type == IT_SIMULATION3; }

// Seconds that don't fit become the longest time that does.
uint32_t Milliseconds(int32_t seconds, uint32_t longest) {
  // The product needs 64 bits: 3,000,000 seconds make 3,000,000,000 ms, which INT32_MAX as the
  // longest cuts to 2,147,483,647. A negative number wraps to a huge one and so ends at the
  // longest time too.
  const uint64_t ms = uint64_t{static_cast<uint32_t>(seconds)} * kMsPerSecond;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, longest));
}

// For its owner alone, since it can hold a password.
void WriteTempConfig(std::string_view text) {
  char path[kMaxPathSize];
  SysFileGetPath(kTempConfig, path, sizeof path);
  platform::OpenFile(path, platform::Access::kWrite, platform::Creation::kEmptiedOrNew,
                     platform::Permissions::kOwnerOnly)
      .Write(AsBytes(text));
}

int32_t FindPlcIndex(std::string_view name, const char* path) {
  const IniSection server = IniReadSection("Server", IniReadFile(path));
  const int32_t count = IniReadInt("PLCs", 0, server);
  // By the keys that are there, since the count is the file's word and may be huge.
  int32_t first = -1;
  for (const auto& [key, value] : server) {
    if (value != name || !key.starts_with(kPlcKey)) continue;
    const int32_t index = ParseIniInt(key.substr(kPlcKey.size()));
    // Formatting the index back admits only its plain spelling: PLC7 counts, PLC07 doesn't, even
    // if both parse to 7.
    if (index < 0 || index >= count || key != Format("PLC%d", index)) continue;
    // The lowest index wins, whatever the order of the keys. A name under PLC4 and PLC2 gives 2
    // when PLCs is 5, and -1 when PLCs is 2, since both indices are then out of range.
    if (first < 0 || index < first) first = index;
  }
  return first;
}

// A null out means that the caller doesn't want this record. If it points to a null pointer, the
// caller gets the connection's own record, which later changes show up in; if it points to a
// record of the caller, that one is filled. A caller that passes the own record back is spared a
// copy onto itself.
template <typename Record, typename Copy>
void HandOut(Record** out, Record& own, Copy copy) {
  if (out == nullptr) return;
  if (*out == nullptr) *out = &own;
  if (*out != &own) copy(**out);
}

}  // namespace

int Connection::SetConfig(const PlcConfig* config, const PlcDeviceDesc* description) {
  // A record without an interface is refused before anything is stored, so the former
  // configuration stays whole.
  if (config != nullptr && config->interface_type == IT_NONE) return RESULT_NO_CONFIGURATION;
  if (config == nullptr && description == nullptr) return RESULT_INVALID_PARAMETER;
  {
    const Guard settings(settings_lock_);
    if (config != nullptr) {
      PlcConfigCopy(&config_, config);
      // PrepareConnect hands ini_ to the device it makes, so an ini file loaded earlier must not
      // outlive the record that replaces it.
      ini_.reset();
      uses_temp_config_ = false;
      SetLogging(config->logging, kDefaultLogFilter);
    }
    if (description != nullptr) {
      description_ = *description;
      described_ = true;
      // Only fills a gap: a project named by the configuration wins over the one in the
      // description.
      if (config_.project.empty()) config_.project = description_.project;
    }
    // Read on each call, even without a new description; the one stored last then still decides.
    write_through_read_cache_ = DeviceDescGetInt(kWriteThroughReadCache, 0, &description_) != 0;
    check_data_change_on_plc_ = DeviceDescGetInt(kCheckDataChangeOnPlc, 0, &description_) != 0;
  }
  AcceptConfig();
  return RESULT_OK;
}

int Connection::LoadConfig(PlcIni ini) {
  bool has_entry = false;
  {
    const Guard settings(settings_lock_);
    // The path has to be read before the next statement moves ini away.
    uses_temp_config_ = ini.path() == kTempConfig;
    // The file is kept even without an entry for this PLC. The settings then stay as they were,
    // and ConnectRefusal answers RESULT_NO_CONFIGURATION because ini_ has no name.
    has_entry = ini_.emplace(std::move(ini)).name().has_value();
    if (has_entry) ReadIniKeys(*ini_);
  }
  if (!has_entry) {
    // Only after the lock is released, since SetState may call the caller's callback.
    SetState(STATE_NO_INI_ENTRY);
    return RESULT_FAILED;
  }
  AcceptConfig();
  return RESULT_OK;
}

// LoadConfig calls this with settings_lock_ held. Most keys fall back to a default when they are
// missing, but interfacetype and timeout then keep their former value.
void Connection::ReadIniKeys(const PlcIni& ini) {
  config_.name = ini.name().value_or("");
  config_.project = ini.Text("project").value_or("");
  const std::optional<std::string> type = ini.Text("interfacetype");
  // A missing or unknown type equals none of the names, so interface_type stays as it is.
  for (const Interface& interface : kInterfaces) {
    if (type == interface.name) config_.interface_type = interface.type;
  }
  SetLogging(ini.Int("logevents", 0) == 1, ini.Int("logfilter", kDefaultLogFilter));
  config_.active = ini.Int("active", 0) != 0;
  config_.motorola = ini.Int("motorola", 0) != 0;
  // The key is the reverse of the member: without nologin, or with 0, the connection logs in.
  config_.login = ini.Int("nologin", 0) == 0;
  if (const int32_t timeout = ini.Int("timeout", 0)) config_.timeout = timeout;
  config_.tries = ini.Int("tries", 0);
  config_.waittime = Milliseconds(ini.Int("waittime", 0), platform::kForever);
  const int32_t reconnect = ini.Int("reconnecttime", 0);
  // The marker is compared before the conversion, which would turn it into an ordinary time.
  // BeginConnect takes it as the wish for a synchronous connect. A plain 5 becomes 5000 ms.
  config_.reconnecttime = reconnect == kNeverReconnect
                              ? kNeverReconnect
                              : static_cast<int32_t>(Milliseconds(reconnect, INT32_MAX));
  write_through_read_cache_ = ini.IntParameter(kWriteThroughReadCache, 0) != 0;
  check_data_change_on_plc_ = ini.IntParameter(kCheckDataChangeOnPlc, 0) != 0;
}

// The log prefix and ring_plc_name_ are copies of the name and have to follow each new
// configuration. After that, a connection that was held in STATE_NO_INI_ENTRY can become
// connectable again.
void Connection::AcceptConfig() {
  trace_.set_plc_name(config_.name);
  {
    const Guard guard(ring_lock_);
    ring_plc_name_ = config_.name;
  }
  // Only where no channel can be open; otherwise it takes a Disconnect.
  if (state_ == STATE_NO_INI_ENTRY && !device_ && (!ini_ || ini_->name())) ResetState();
}

int Connection::CreateDevice() {
  const InterfaceType type = config_.interface_type;
  if (type == IT_NONE) return RESULT_NO_CONFIGURATION;
  // V3 devices are not made here but by Connect, through PrepareConnect.
  if (IsV3(type)) return RESULT_FAILED;
  if (device_) Disconnect();
  // A callback may have connected again, or destroyed the object.
  if (device_ || state_ == STATE_TERMINATE) return RESULT_FAILED;
  if (!MakeOwnDevice(nullptr, kLogDebug)) return RESULT_FAILED;
  // A copy, since the log may be switched meanwhile by a thread without the online access.
  PlcConfig config;
  {
    // Taken after MakeOwnDevice, which may have filled in the waiting times of a simulation.
    const Guard settings(settings_lock_);
    config = config_;
  }
  const DeviceResult result = Ask(&CPLCComBase::SetConfig, &config, &description_);
  return result == kDeviceOk ? RESULT_OK : RESULT_FAILED;
}

bool Connection::MakeOwnDevice(const PlcIni* ini, uint32_t log_class) {
  const auto* interface = std::ranges::find(kInterfaces, config_.interface_type, &Interface::type);
  if (interface == std::end(kInterfaces)) return false;
  Log(log_class, "CVelmor: Interface: IT_%s used", interface->name);
  PlcConfig config;
  {
    const Guard settings(settings_lock_);
    // Without an ini file, a V3 controller is reached only through both records.
    if (ini == nullptr && IsV3(interface->type) && !described_) return false;
    // Zero times are replaced in config_ itself, so BeginConnect and GetConfig see the 10000 ms as
    // well as the device.
    if (IsSimulation(interface->type)) {
      if (config_.waittime == 0) config_.waittime = kSimulationTimeMs;
      if (config_.reconnecttime == 0) config_.reconnecttime = kSimulationTimeMs;
    }
    // A copy, since the log may be switched meanwhile by a thread without the online access.
    config = config_;
  }
  const Handle logger = trace_.logger();
  // Made without settings_lock_, so that getters on other threads needn't wait for it. The logger
  // is noted beforehand to tell below whether it was exchanged meanwhile.
  std::unique_ptr<CPLCComBase> device = MakeDevice({config, &description_, ini, logger});
  const Guard settings(settings_lock_);
  device_ = std::move(device);
  if (!device_) return false;
  // What changed of the log while the device was made, it hasn't heard of.
  if (config_.logging != config.logging || config_.log_filter != config.log_filter) {
    SetLogging(config_.logging, config_.log_filter);
  }
  if (trace_.logger() != logger) device_->SetLogger(trace_.logger());
  return true;
}

void Connection::DeleteTempConfig() {
  if (uses_temp_config_) SysFileDelete(kTempConfig);
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::Operation;
using obrinda::PlcIni;
using obrinda::TextOf;

int CVelmor::LoadConfigFromBuffer(const char* text, uint32_t length) {
  const Operation op(connection_, "LoadConfigFromBuffer(pszConfig=0x%p, ulLen=%u)", text, length);
  // Refused before the temporary file is touched. Otherwise exactly length bytes are taken, so the
  // text needs no terminating null.
  if (text == nullptr) return op.Answer(RESULT_FAILED);
  const Connection::OnlineAccess access(*op);
  obrinda::WriteTempConfig({text, length});
  // Not read back: every object of every process in this folder writes the same file.
  return op.Answer(op->LoadConfig(PlcIni(obrinda::kTempConfig, op->config_.id, {text, length})));
}

int CVelmor::SetConfig(const PlcConfig* config, const PlcDeviceDesc* device) {
  const Operation op(connection_, "SetConfig(pPlcConfig=0x%p, pDeviceDesc=0x%p)", config, device);
  const Connection::OnlineAccess access(*op);
  return op.Answer(op->SetConfig(config, device));
}

int CVelmor::LoadConfigFromFile(const char* path) {
  const Operation op(connection_, "LoadConfigFromFile(pszIniFile=%s)", TextOf(path).data());
  if (path == nullptr) return op.Answer(RESULT_FAILED);
  const Connection::OnlineAccess access(*op);
  return op.Answer(op->LoadConfig(PlcIni::Read(path, op->config_.id)));
}

int CVelmor::CreateDevice() {
  const Operation op(connection_, "CreateDevice()");
  const Connection::OnlineAccess access(*op);
  return op.Answer(op->CreateDevice());
}

int CVelmor::GetConfig(PlcConfig** config, PlcDeviceDesc** device) {
  const Operation op(connection_, "GetConfig(ppPlcConfig=0x%p, ppDeviceDesc=0x%p)", config, device);
  // Held while the records are copied, so a caller that brings its own gets settings that belong
  // together.
  const obrinda::Guard settings(op->settings_lock_);
  obrinda::HandOut(config, op->config_,
                   [&](PlcConfig& copy) { obrinda::PlcConfigCopy(&copy, &op->config_); });
  obrinda::HandOut(device, op->description_, [&](PlcDeviceDesc& copy) { copy = op->description_; });
  return op.Answer(RESULT_OK);
}

int CVelmor::ReservedSlot16() { return RESULT_FAILED; }

int CVelmor::SetTimeout(uint32_t ms) {
  const Operation op(connection_, "SetTimeout(ulTimeout=%u)", ms);
  const obrinda::Guard settings(op->settings_lock_);
  // Goes to the device alone and fails without one. As config_.timeout isn't changed, a device
  // made later starts with the configured time again.
  const bool taken = op->device_ && op->device_->SetTimeout(ms) == obrinda::kDeviceOk;
  return op.Answer(taken ? RESULT_OK : RESULT_FAILED);
}

uint32_t CVelmor::GetTimeout() const {
  const Operation op(connection_, "GetTimeout()");
  const obrinda::Guard settings(op->settings_lock_);
  return op.Give(op->device_ ? op->device_->GetTimeout() : 0);
}

const char* CVelmor::GetPlcName() const {
  const Operation op(connection_, "GetPlcName()");
  const obrinda::Guard settings(op->settings_lock_);
  op.End();
  // Points into config_.name, so it holds only until the configuration changes or the connection
  // goes.
  return op->config_.name.empty() ? nullptr : op->config_.name.c_str();
}

uint32_t CVelmor::GetPlcId() const {
  const Operation op(connection_, "GetPlcId()");
  const obrinda::Guard settings(op->settings_lock_);
  return op.Give(op->config_.id);
}

obrinda::CPLCComBase* CVelmor::GetDevice() const {
  const Operation op(connection_, "GetDevice()");
  const obrinda::Guard settings(op->settings_lock_);
  // The connection still owns the device, and a Disconnect deletes it.
  return op.Give(op->device_.get());
}

uint32_t CVelmor::GetSessionId() const {
  const Operation op(connection_, "GetSessionId()");
  const obrinda::Guard settings(op->settings_lock_);
  // Not with its value, which lets whoever knows it act in the session.
  op.End();
  return op->device_ ? op->device_->GetSessionId() : 0;
}

int32_t CVelmor::GetPlcIndexFromIni(uint32_t, const char* name, const char* path) const {
  const Operation op(connection_, "GetPlcIndexFromIni(pszPlcName=%s, pszIniFile=%s)",
                     TextOf(name).data(), TextOf(path).data());
  // Looks only into the given file, not at the connection's own settings; -1 stands for a missing
  // argument as well as for a name that isn't found.
  return op.Give(name != nullptr && path != nullptr ? obrinda::FindPlcIndex(name, path) : -1);
}
