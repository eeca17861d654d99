// CPLCComBase3: the applications of a controller, their state and what they were made from.
#include <utility>

#include "plc/devices/v3/application_messages.h"
#include "plc/devices/v3/com_base3.h"
#include "support/text.h"

namespace obrinda {
namespace {

// What can be set is numbered otherwise than the PlcStatus that is read.
constexpr int32_t kSetStop = 0;
constexpr int32_t kSetRun = 1;

bool IsSettableStatus(int32_t status) { return status == kSetStop || status == kSetRun; }

// Moves the decoded record into the device's own, and points `out` to it.
template <typename Record>
DeviceResult HandOut(std::optional<v3::Information<Record>> information, Record* kept,
                     const Record** out) {
  const bool given = information && !information->refused;
  *kept = given ? std::move(information->record) : Record();
  *out = given ? kept : nullptr;
  return information ? kDeviceOk : kDeviceFailed;
}

}  // namespace

DeviceResult CPLCComBase3::ApplicationLogin(const char* application, uint32_t* session) {
  if (application == nullptr || session == nullptr) return kDeviceBadArgument;
  const auto granted = v3::DecodeApplicationLogin(
      Call(v3::kApplicationLogin, v3::EncodeApplicationLogin, application));
  if (!granted) return kDeviceFailed;
  *session = *granted;
  return kDeviceOk;
}

DeviceResult CPLCComBase3::ApplicationLogout(uint32_t session) {
  const v3::Reply reply = Call(v3::kApplicationLogout, v3::EncodeApplicationLogout, session);
  if (reply.lost() || reply.other_kind()) return kDeviceOk;
  return v3::DecodeApplicationLogout(reply) ? kDeviceOk : kDeviceFailed;
}

DeviceResult CPLCComBase3::GetApplicationList(const char* const** names, uint32_t* count) {
  if (names == nullptr || count == nullptr) return ListApplications(nullptr, count);
  const DeviceResult result = ListApplications(&applications_, count);
  application_names_.assign(v3::kMaxApplications, nullptr);
  for (size_t i = 0; i < applications_.size(); ++i) {
    application_names_[i] = applications_[i].c_str();
  }
  *names = application_names_.data();
  return result;
}

DeviceResult CPLCComBase3::ListApplications(std::vector<std::string>* names, uint32_t* count) {
  TraceLine("CPLCComBase3: ->GetApplicationList(): pppszApplications=%p, pulNumOfApplications=%p",
            names, count);
  if (count == nullptr) return TraceExit("GetApplicationList", kDeviceBadArgument);

  auto list = v3::DecodeApplicationList(Call(v3::kListApplications, v3::EncodeApplicationList))
                  .value_or(v3::ApplicationList());
  DeviceResult result = kDeviceFailed;
  if (list.verdict == v3::ApplicationList::kGiven) result = kDeviceOk;
  if (list.verdict == v3::ApplicationList::kRefused) result = kDeviceListRefused;
  *count = list.count;
  if (names != nullptr) {
    if (list.count > list.names.size()) result = kDeviceNoRoom;
    *count = list.names.size();
    *names = std::move(list.names);
  }
  return TraceExit("GetApplicationList", result);
}

DeviceResult CPLCComBase3::GetApplicationStatus(int32_t* status, const char* application) {
  if (status == nullptr || !TextOf(application).empty()) {
    return ReadApplicationStatus(status, application);
  }
  TraceLine("CPLCComBase3: ->GetApplicationStatus(): pStatus=%p, pszApplication=%p", status,
            application);
  return TraceExit("GetApplicationStatus", GetPlcStatus(status));
}

// Takes the name as it is: an empty one from the controller's list must not stand for all.
DeviceResult CPLCComBase3::ReadApplicationStatus(int32_t* status, const char* application) {
  TraceLine("CPLCComBase3: ->GetApplicationStatus(): pStatus=%p, pszApplication=%p", status,
            application);
  uint32_t session = 0;
  DeviceResult result =
      status == nullptr ? kDeviceBadArgument : ApplicationLogin(application, &session);
  if (result == kDeviceOk) {
    const auto told = v3::DecodeApplicationStatus(
        Call(v3::kReadApplicationStatus, v3::EncodeApplicationSession, session));
    *status = told.value_or(PLC_STATUS_UNKNOWN);
    if (!told) result = kDeviceFailed;
    ApplicationLogout(session);
  }
  return TraceExit("GetApplicationStatus", result);
}

DeviceResult CPLCComBase3::SetApplicationStatus(int32_t status, const char* application) {
  if (!IsSettableStatus(status) || !TextOf(application).empty()) {
    return WriteApplicationStatus(status, application);
  }
  TraceLine("CPLCComBase3: ->SetApplicationStatus(): Status=%d, pszApplication=%p", status,
            application);
  return TraceExit("SetApplicationStatus", SetPlcStatus(status));
}

DeviceResult CPLCComBase3::WriteApplicationStatus(int32_t status, const char* application) {
  TraceLine("CPLCComBase3: ->SetApplicationStatus(): Status=%d, pszApplication=%p", status,
            application);
  uint32_t session = 0;
  DeviceResult result =
      IsSettableStatus(status) ? ApplicationLogin(application, &session) : kDeviceBadArgument;
  if (result == kDeviceOk) {
    const v3::Service service = status == kSetRun ? v3::kStartApplication : v3::kStopApplication;
    if (!v3::DecodeStatusChange(Call(service, v3::EncodeApplicationSession, session))) {
      result = kDeviceFailed;
    }
    ApplicationLogout(session);
  }
  return TraceExit("SetApplicationStatus", result);
}

DeviceResult CPLCComBase3::GetPlcStatus(int32_t* status) {
  TraceLine("CPLCComBase3: ->GetPlcStatus(): pStatus=%p", status);
  if (status == nullptr) return TraceExit("GetPlcStatus", kDeviceBadArgument);

  std::vector<std::string> names;
  uint32_t count = 0;
  DeviceResult result = ListApplications(&names, &count);
  if (result != kDeviceOk) names.clear();

  std::optional<int32_t> common;
  for (const std::string& name : names) {
    int32_t own = PLC_STATUS_UNKNOWN;
    const DeviceResult asked = ReadApplicationStatus(&own, name.c_str());
    if (result == kDeviceOk) result = asked;
    if (!common && asked == kDeviceOk) common = own;
    if (common && common != own) common = PLC_STATUS_UNKNOWN;
  }
  *status = common.value_or(PLC_STATUS_UNKNOWN);
  return TraceExit("GetPlcStatus", result);
}

DeviceResult CPLCComBase3::SetPlcStatus(int32_t status) {
  TraceLine("CPLCComBase3: ->SetPlcStatus(): Status=%d", status);
  std::vector<std::string> names;
  uint32_t count = 0;
  DeviceResult result = ListApplications(&names, &count);
  if (result != kDeviceOk) names.clear();

  for (const std::string& name : names) {
    const DeviceResult changed = WriteApplicationStatus(status, name.c_str());
    if (result == kDeviceOk) result = changed;
  }
  return TraceExit("SetPlcStatus", result);
}

DeviceResult CPLCComBase3::GetPrjInfo(const PrjInfo** project) {
  return GetPrjInfo3(nullptr, project);
}

DeviceResult CPLCComBase3::GetPrjInfo3(const char* application, const PrjInfo** project) {
  TraceLine("CPLCComBase3: ->GetPrjInfo3(): pszApplication=%p, ppPrjInfo=%p", application, project);
  if (project == nullptr) return TraceExit("GetPrjInfo3", kDeviceBadArgument);
  const v3::Reply reply = Call(v3::kReadProjectInfo, v3::EncodeApplicationName, application);
  return TraceExit("GetPrjInfo3", HandOut(v3::DecodeProjectInfo(reply), &project_info_, project));
}

DeviceResult CPLCComBase3::GetAppInfo(const char* application, const PrjInfo** project,
                                      const AppInfo** info) {
  TraceLine("CPLCComBase3: ->GetAppInfo(): pszApplication=%p, ppPrjInfo=%p, ppAppInfo=%p",
            application, project, info);
  if (application == nullptr || (project == nullptr && info == nullptr)) {
    return TraceExit("GetAppInfo", kDeviceBadArgument);
  }
  if (info != nullptr) *info = nullptr;
  DeviceResult result = project != nullptr ? GetPrjInfo3(application, project) : kDeviceOk;
  if (result == kDeviceOk && info != nullptr) {
    const v3::Reply reply = Call(v3::kReadApplicationInfo, v3::EncodeApplicationName, application);
    result = HandOut(v3::DecodeApplicationInfo(reply), &application_info_, info);
  }
  return TraceExit("GetAppInfo", result);
}

}  // namespace obrinda
