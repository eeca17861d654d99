// The controller's file, directory, application and status services.
#include "plc/velmor/operation.h"
#include "support/text.h"

namespace obrinda {

template <typename Method, typename... Args>
int Connection::RunService(Method method, Args... args) {
  return WhileRunning([&] { return Conclude(Ask(method, args...)); });
}

template <typename Method, typename... Args>
int Connection::RunOptionalService(Method method, Args... args) {
  return WhileRunning([&] { return ConcludeOptional(Ask(method, args...)); });
}

template <typename Method, typename... Args>
int Connection::RunRefusableService(int if_unsupported, Method method, Args... args) {
  int32_t refusal = kDeviceFailed;
  if (const int failure = RunService(method, args..., &refusal)) return failure;
  if (refusal == kDeviceOk) return RESULT_OK;
  return refusal == kDeviceNotSupported ? if_unsupported : RESULT_SERVICE_REFUSED;
}

}  // namespace obrinda

using obrinda::CPLCComBase;
using obrinda::Operation;

namespace {

const char* Shown(const char* text) { return obrinda::TextOf(text).data(); }

}  // namespace

int CVelmor::UploadFile(const char* plc_file, const char* local_file) {
  const Operation op(connection_, "UploadFile(pszPlc=%s, pszHost=%s)", Shown(plc_file),
                     Shown(local_file));
  if (plc_file == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunRefusableService(RESULT_SERVICE_REFUSED, &CPLCComBase::UploadFile,
                                           plc_file, local_file));
}

int CVelmor::DownloadFile(const char* local_file, const char* plc_file) {
  const Operation op(connection_, "DownloadFile(pszHost=%s, pszPlc=%s)", Shown(local_file),
                     Shown(plc_file));
  if (local_file == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunRefusableService(RESULT_SERVICE_REFUSED, &CPLCComBase::DownloadFile,
                                           local_file, plc_file));
}

int CVelmor::FileRename(const char* old_name, const char* new_name) {
  const Operation op(connection_, "FileRename(pszOldFile=%s, pszNewFile=%s)", Shown(old_name),
                     Shown(new_name));
  if (old_name == nullptr || new_name == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunRefusableService(RESULT_SERVICE_REFUSED, &CPLCComBase::FileRename,
                                           old_name, new_name));
}

int CVelmor::FileDelete(const char* name) {
  const Operation op(connection_, "FileDelete(pszFile=%s)", Shown(name));
  if (name == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunRefusableService(RESULT_SERVICE_REFUSED, &CPLCComBase::FileDelete, name));
}

int CVelmor::ReadDirectory(const DirectoryList** list, const char* base) {
  const Operation op(connection_, "ReadDirectory(ppDirList=0x%p, pszBaseDir=%s)", list,
                     Shown(base));
  if (list == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  *list = nullptr;
  return op.Answer(op->WhileRunning([&] {
    // The list before stays until now, since the base may be one of its names.
    std::unique_ptr<DirectoryList> entries;
    const int result = op->RunRefusableService(RESULT_SERVICE_REFUSED, &CPLCComBase::ReadDirectory,
                                               &entries, base);
    if (result == RESULT_OK) {
      op->directory_ = std::move(entries);
      *list = op->directory_.get();
    }
    return result;
  }));
}

int CVelmor::CreateDirectory(const char* name) {
  const Operation op(connection_, "CreateDirectory(pszDir=%s)", Shown(name));
  if (name == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(
      op->RunRefusableService(RESULT_NOT_SUPPORTED, &CPLCComBase::CreateDirectory, name));
}

int CVelmor::RenameDirectory(const char* old_name, const char* new_name) {
  const Operation op(connection_, "RenameDirectory(pszOldDir=%s, pszNewDir=%s)", Shown(old_name),
                     Shown(new_name));
  if (old_name == nullptr || new_name == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunRefusableService(RESULT_NOT_SUPPORTED, &CPLCComBase::RenameDirectory,
                                           old_name, new_name));
}

int CVelmor::DeleteDirectory(const char* name) {
  const Operation op(connection_, "DeleteDirectory(pszDir=%s)", Shown(name));
  if (name == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(
      op->RunRefusableService(RESULT_NOT_SUPPORTED, &CPLCComBase::DeleteDirectory, name));
}

int CVelmor::GetApplicationList(const char* const** names, uint32_t* count) {
  const Operation op(connection_,
                     "GetApplicationList(pppszApplications=0x%p, pulNumOfApplications=0x%p)", names,
                     count);
  if (count == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  return op.Answer(op->RunOptionalService(&CPLCComBase::GetApplicationList, names, count));
}

int CVelmor::GetAppInfo(const char* application, const PrjInfo** project, const AppInfo** info) {
  const Operation op(connection_, "GetAppInfo(pszApplication=%s, ppPrjInfo=0x%p, ppAppInfo=0x%p)",
                     Shown(application), project, info);
  return op.Answer(op->RunOptionalService(&CPLCComBase::GetAppInfo, application, project, info));
}

int CVelmor::GetPrjInfo(const PrjInfo** project) {
  const Operation op(connection_, "GetPrjInfo(ppPrjInfo=0x%p)", project);
  return op.Answer(op->RunOptionalService(&CPLCComBase::GetPrjInfo, project));
}

int CVelmor::GetPlcStatus(int32_t* status) {
  const Operation op(connection_, "GetPlcStatus(pPlcStatus=0x%p)", status);
  if (status == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  *status = PLC_STATUS_UNKNOWN;
  return op.Answer(op->RunService(&CPLCComBase::GetPlcStatus, status));
}

int CVelmor::SetPlcStatus(int32_t status) {
  const Operation op(connection_, "SetPlcStatus(PlcStatus=%d)", status);
  return op.Answer(op->RunService(&CPLCComBase::SetPlcStatus, status));
}

int CVelmor::GetApplicationStatus(int32_t* status, const char* application) {
  const Operation op(connection_, "GetApplicationStatus(pAppStatus=0x%p, pszApplication=%s)",
                     status, Shown(application));
  if (status == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  *status = PLC_STATUS_UNKNOWN;
  return op.Answer(op->RunOptionalService(&CPLCComBase::GetApplicationStatus, status, application));
}

int CVelmor::SetApplicationStatus(int32_t status, const char* application) {
  const Operation op(connection_, "SetApplicationStatus(AppStatus=%d, pszApplication=%s)", status,
                     Shown(application));
  return op.Answer(op->RunOptionalService(&CPLCComBase::SetApplicationStatus, status, application));
}

int CVelmor::CheckReload() {
  const Operation op(connection_, "CheckReload()");
  return op.Answer(op->RunRefusableService(RESULT_NOT_SUPPORTED, &CPLCComBase::CheckReload));
}
