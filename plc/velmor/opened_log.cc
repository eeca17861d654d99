#include "plc/velmor/opened_log.h"

#include <mutex>
#include <vector>

#include "components/cm/cm.h"

namespace obrinda {

// A logger that a connection created, and the backend that writes its file.
class OpenedLog::FileLog : Pinned {
 public:
  // Held to open a log and to let go of one, so that nobody finds a logger that is about to go.
  // Only the runtime's locks are taken under it.
  static constinit inline std::mutex mutex;
  static constinit inline std::vector<std::weak_ptr<FileLog>> all;

  explicit FileLog(Handle logger)
      : logger_(logger), files_(CMCreateInstance(kClassSysFile, nullptr)) {
    if (files_ == nullptr) return;
    void* backend = files_->FindInterface(files_, kInterfaceLogBackend, nullptr);
    if (backend == nullptr) return;
    LogRegisterInterface(logger, kClassSysFile, static_cast<LogBackendInterface*>(backend));
    files_->ReleaseReference(files_);
  }
  ~FileLog() {
    LogDelete(logger_);
    if (files_ != nullptr) CMDeleteInstance2(kClassSysFile, files_);
  }

  static std::shared_ptr<FileLog> Find(Handle logger) {
    for (const std::weak_ptr<FileLog>& each : all) {
      if (auto log = each.lock(); log && log->logger_ == logger) return log;
    }
    return nullptr;
  }

 private:
  Handle logger_;
  InstanceBase* files_;
};

OpenedLog::OpenedLog(const LogOptions& options) {
  const std::lock_guard guard(FileLog::mutex);
  logger_ = LogOpen(options.name, nullptr);
  if (IsValid(logger_)) {
    created_ = FileLog::Find(logger_);
    return;
  }
  logger_ = LogCreate(&options, nullptr);
  if (!IsValid(logger_)) return;
  created_ = std::make_shared<FileLog>(logger_);
  FileLog::all.push_back(created_);
}

OpenedLog::~OpenedLog() {
  const std::lock_guard guard(FileLog::mutex);
  created_.reset();
  std::erase_if(FileLog::all, [](const auto& each) { return each.expired(); });
}

}  // namespace obrinda
