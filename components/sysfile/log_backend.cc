#include "components/sysfile/log_backend.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <string>

#include "components/cmplog/type_labels.h"
#include "components/sysfile/file.h"
#include "components/systimertc/systimertc.h"
#include "support/scope.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMaxNameLength = 254;
constexpr size_t kMaxExtensionLength = 9;
constexpr size_t kRuleLength = 64;

// The name that a rotation replaces once all names are taken. One for all loggers.
constinit std::atomic<uint32_t> g_rotation_index = 0;

// The names of a logger's files.
class LogFileNames {
 public:
  explicit LogFileNames(std::string_view logger_name) : base_(logger_name) {
    const size_t dot = logger_name.rfind('.');
    if (dot == std::string_view::npos) {
      extension_ = ".log";
    } else if (logger_name.find_first_of("/\\", dot) == std::string_view::npos) {
      base_ = logger_name.substr(0, dot);
      extension_ = logger_name.substr(dot);
    }
  }

  std::string Current() const { return Join(std::string(extension_)); }
  std::string Numbered(uint32_t index) const { return Rotated(Format("_%u", index)); }
  std::string Dated(const RtcTimeDate& date) const {
    return Rotated(Format("_%04u-%02u-%02u_%02u.%02u.%02u", date.year, date.month, date.day,
                          date.hour, date.minute, date.second));
  }

 private:
  std::string Rotated(std::string suffix) const {
    return Join(suffix.append(extension_.substr(0, kMaxExtensionLength)));
  }

  // A name that is too long loses the end of its base, so that the files stay apart.
  std::string Join(const std::string& ending) const {
    const size_t room = kMaxNameLength - std::min(ending.size(), kMaxNameLength);
    return std::string(base_.substr(0, room)) + ending;
  }

  std::string_view base_;
  std::string_view extension_;
};

RtcTimeDate DateOf(uint64_t high_resolution_time) {
  RtcTimeDate date{};
  SysTimeRtcConvertHighResToDate(&high_resolution_time, &date);
  return date;
}

std::string DetailLines(const LogOptions& options) {
  const uint32_t type = options.type;
  return Format(
      ";\t<enable>%d</enable>\r\n"
      ";\t<type>%s</type>\r\n"
      ";\t<timestamp>%s</timestamp>\r\n"
      ";\t<deactivatable>%d</deactivatable>\r\n"
      ";\t<dump>%s</dump>\r\n"
      ";\t<filter>0x%08x<filter>\r\n"
      ";\t<maxentries>%d</maxentries>\r\n",
      options.enable,
      LabelOf(type, {{kLogTypeHighSpeed, "highspeed"}, {kLogTypeSafe, "safe"}}, "normal"),
      TimeStampLabel(type, "rtc"), (type & kLogNotSwitchable) ? 0 : 1,
      LabelOf(type, {{kLogDumpOnClose, "on close"}, {kLogDumpOnRequest, "on request"}}, "always"),
      options.filter, options.max_entries);
}

std::string HeaderBlock(const LogOptions& options) {
  const bool plain = (options.type & kLogPlainText) != 0;
  const std::string rule = ";" + std::string(kRuleLength, '*') + "\r\n";
  std::string block = rule;
  block += Format(";<loggername>%s</loggername>\r\n;<logoptions>\r\n", options.name);
  if (!plain) block += DetailLines(options);
  block += Format(";\t<maxfiles>%d</maxfiles>\r\n", options.max_files);
  block += Format(";\t<maxfilesize>%d</maxfilesize>\r\n", options.max_file_size);
  block += ";</logoptions>\r\n";
  if (!plain) {
    block += ";<entries>\r\n";
    block += ";Timestamp, CmpId, ClassId, ErrorId, InfoId, InfoText\r\n";
    block += ";</entries>\r\n";
  }
  return block + rule;
}

const char* ClassWord(uint32_t log_class) {
  if (log_class == kLogError) return "**** ERROR: ";
  if (log_class == kLogException) return "#### Exception: ";
  return log_class == kLogWarning ? "!!!! Warning: " : "";
}

std::string TimeText(uint32_t type, uint64_t time_stamp) {
  if ((type & kLogStampRtcHighRes) == 0) return Format("%08u", static_cast<uint32_t>(time_stamp));
  if ((type & kLogPlainText) == 0) return Format("%020" PRIu64, time_stamp);
  const RtcTimeDate date = DateOf(time_stamp);
  return Format("%02u.%02u.%04u, %02u:%02u:%02u.%03u", date.day, date.month, date.year, date.hour,
                date.minute, date.second, date.millisecond);
}

std::string EntryLine(uint32_t type, const LogEntry& entry) {
  const std::string time = TimeText(type, entry.time_stamp);
  if (type & kLogPlainText) {
    return Format("(%s) %s%s\r\n", time.c_str(), ClassWord(entry.log_class), entry.text);
  }
  return Format("%s, 0x%08x, %d, %d, %u, %s\r\n", time.c_str(),
                static_cast<uint32_t>(entry.component), static_cast<int32_t>(entry.log_class),
                entry.error_id, static_cast<uint32_t>(entry.info_id), entry.text);
}

bool Append(Handle file, std::string_view text) {
  return SysFileWrite(file, text.data(), text.size(), nullptr) == text.size();
}

bool IsTooLarge(Handle file, const LogOptions& options) {
  return options.max_file_size > 0 &&
         SysFileGetSizeByHandle(file, nullptr) > static_cast<uint32_t>(options.max_file_size);
}

uint32_t RotationTarget(const LogFileNames& names, uint32_t max_files) {
  for (uint32_t index = 0; index < max_files; ++index) {
    if (!File(names.Numbered(index), FileAccessMode::kRead)) return index;
  }
  return g_rotation_index % max_files;
}

bool MoveAside(const LogFileNames& names, int32_t max_files) {
  if (max_files <= 0) {
    uint64_t now = 0;
    SysTimeRtcHighResGet(&now);
    return SysFileRename(names.Current().c_str(), names.Dated(DateOf(now)).c_str()) == ERR_OK;
  }
  const uint32_t index = RotationTarget(names, max_files);
  const std::string target = names.Numbered(index);
  SysFileDelete(target.c_str());
  // The index stays after a failure, or the retries would delete one old log after the other.
  if (SysFileRename(names.Current().c_str(), target.c_str()) != ERR_OK) return false;
  g_rotation_index = (index + 1) % max_files;
  return true;
}

// Opens the logger's file for appending, after a rotation if it is too large. A file that can't be
// moved aside is kept. A new file always begins with the header block.
File OpenLogFile(const LogOptions& options, bool repeat_header) {
  const LogFileNames names(options.name);
  File file(names.Current(), FileAccessMode::kAppend);
  if (file && IsTooLarge(file.handle(), options)) {
    file = File();
    if (!MoveAside(names, options.max_files)) file = File(names.Current(), FileAccessMode::kAppend);
  }
  const bool is_new = !file;
  if (is_new) file = File(names.Current(), FileAccessMode::kWrite);
  if (is_new || repeat_header) Append(file.handle(), HeaderBlock(options));
  return file;
}

Handle LogBackendOpen(InstanceBase*, uint32_t, Handle logger) {
  if (!IsValid(logger)) return kInvalidHandle;
  return CatchingExhaustion(kInvalidHandle, [&] {
    return OpenLogFile(LogOptionsOf(logger), /*repeat_header=*/true).Release();
  });
}

ResultCode LogBackendClose(Handle file) {
  SysFileClose(file);
  return ERR_OK;
}

Handle LogBackendWrite(Handle file, Handle logger, const LogEntry* entry, ResultCode* result) {
  if (!IsValid(logger) || entry == nullptr) return Answer(file, result, ERR_PARAMETER);
  const LogOptions options = LogOptionsOf(logger);
  const bool written = CatchingExhaustion(false, [&] {
    if (IsTooLarge(file, options)) {
      SysFileClose(std::exchange(file, kInvalidHandle));
      file = OpenLogFile(options, /*repeat_header=*/false).Release();
    }
    return Append(file, EntryLine(options.type, *entry));
  });
  return Answer(file, result, written ? ERR_OK : ERR_FAILED);
}

}  // namespace

LogBackendInterface FileLogBackend(InstanceBase* instance) {
  return {instance, LogBackendOpen, LogBackendClose, LogBackendWrite};
}

void ResetLogRotation() { g_rotation_index = 0; }

}  // namespace obrinda
