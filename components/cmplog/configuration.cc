// The key "UseIntDisable" is accepted and changes nothing: a process can't mask interrupts, so
// honouring it would leave the rings unguarded.
#include "components/cmplog/configuration.h"

#include <algorithm>
#include <optional>
#include <string>

#include "components/cm/cm.h"
#include "components/cmplog/cmplog.h"
#include "components/cmplog/logger_list.h"
#include "components/cmplog/type_labels.h"
#include "components/cmpsettings/cmpsettings.h"
#include "support/text.h"

namespace obrinda::logging {
namespace {

constexpr char kSection[] = "CmpLog";

// Number 0 and the word "Filter" give "Logger.0.Filter".
std::string Key(int number, const char* word) { return Format("Logger.%d.%s", number, word); }

// The limit leaves room for the terminator in LogOptions::name. A missing name is what ends the
// loops over the numbers.
std::optional<std::string> ConfiguredName(int number) {
  return FindTextSetting(kSection, Key(number, "Name"), sizeof(LogOptions::name) - 1);
}

// Numbers must follow each other without a gap: with names for 0, 1 and 3 the search stops at 2
// and never sees 3. Of two equal names the lower number wins.
std::optional<int> NumberOf(std::string_view name) {
  for (int number = 0; const auto configured = ConfiguredName(number); ++number) {
    if (*configured == name) return number;
  }
  return std::nullopt;
}

// Each field is its own default, so a key that is not set leaves the logger's present value. The
// name is not read here.
LogOptions WithSettings(LogOptions options, int number) {
  const auto read = [number](const char* word, auto& field) {
    field = IntSetting(kSection, Key(number, word), field);
  };
  read("Enable", options.enable);
  read("Filter", options.filter);
  read("Type", options.type);
  read("MaxEntries", options.max_entries);
  read("MaxFileSize", options.max_file_size);
  read("MaxFiles", options.max_files);
  return options;
}

std::vector<uint32_t> BackendClasses(int number) {
  std::vector<uint32_t> classes;
  // The count found so far is the next index, so the list ends at the first missing key: with
  // Backend.0, Backend.1 and Backend.3 only two classes are found.
  while (const auto class_id = FindIntSetting(
             kSection, Format("Logger.%d.Backend.%zu.ClassId", number, classes.size()))) {
    classes.push_back(*class_id);
  }
  return classes;
}

// Runs `use` on the instance's backend interface, if it has one.
template <typename Use>
void WithBackend(InstanceBase* instance, Use use) {
  if (instance == nullptr) return;
  void* backend = instance->FindInterface(instance, kInterfaceLogBackend, nullptr);
  if (backend == nullptr) return;
  // Set up only after the lookup has succeeded, so that no reference is given back that was never
  // taken. It covers no more than the call of `use`: a logger that keeps the pointer depends on
  // OnInstanceUnregistered to drop it in time.
  const ScopeExit release([instance] { instance->ReleaseReference(instance); });
  use(static_cast<LogBackendInterface*>(backend));
}

// Does nothing when there is no instance yet. OnInstanceRegistered attaches it when it comes.
void AttachIfRegistered(Handle logger, uint32_t class_id) {
  WithBackend(CMGetInstance(class_id, 0, nullptr), [&](LogBackendInterface* backend) {
    LogRegisterInterface(logger, class_id, backend);
  });
}

void PrintOptions(Logger& logger) {
  // One copy for all lines, so that they describe a single state even if another thread changes
  // the options meanwhile. The lines go to the logger itself, and are refused like others if it is
  // disabled or filters out kLogInfo.
  const LogOptions options = logger.options();
  const uint32_t type = options.type;
  const auto print = [&](const std::string& line) {
    LogAdd(logger.handle(), ComponentId::kCmpLog, kLogInfo, ERR_OK, 0, "%s", line.c_str());
  };
  const auto print_label = [&](const char* tag, const char* label) {
    // A type without a matching label leaves the whole element out.
    if (label != nullptr) print(Format("<%s>%s</%s>", tag, label, tag));
  };

  print("<logoptions>");
  print(Format("<bEnable>%d</bEnable>", options.enable));
  print_label("type", LabelOf(type, {{kLogTypeNormal, "normal"},
                                     {kLogTypeHighSpeed, "highspeed"},
                                     {kLogTypeSafe, "safe"}}));
  print_label("timestamp", (type & kLogStampRtc) ? "rtc" : TimeStampLabel(type));
  print_label("disableable", (type & kLogNotSwitchable) ? "0" : "1");
  print_label("dump", LabelOf(type, {{kLogDumpAlways, "always"},
                                     {kLogDumpOnClose, "on close"},
                                     {kLogDumpOnRequest, "on request"}}));
  print(Format("<Filter>0x%08x<Filter>", options.filter));
  print(Format("<MaxEntries>%d</MaxEntries>", options.max_entries));
  print(Format("<MaxFiles>%d</MaxFiles>", options.max_files));
  print(Format("<MaxFileSize>%d</MaxFileSize>", options.max_file_size));
  print("</logoptions>");
}

void Adjust(Logger& logger, int number) {
  // The settings are read before the change, so the callback has nothing to do but assign.
  const LogOptions wanted = WithSettings(logger.options(), number);
  const bool fitted = logger.ChangeOptions([&](LogOptions& options) { options = wanted; });
  for (const uint32_t class_id : BackendClasses(number)) {
    AttachIfRegistered(logger.handle(), class_id);
  }
  // Reported only after the backends are attached, so that they can receive this line as well.
  if (!fitted) {
    LogAdd(logger.handle(), ComponentId::kCmpLog, kLogError, ERR_NO_MEMORY, 0,
           "Could not allocate new log buffer, the old settings are used!");
  }
}

// The number is looked up by the logger's own name, because LogOpen may answer another logger than
// the one asked for. With "Main" as name 0 and "PlcLog" as name 1, opening "PlcLog" gives the
// first logger, "Main", which then keeps to the settings of number 0.
void Reload(Logger& logger) {
  if (const auto number = NumberOf(logger.options().name)) Adjust(logger, *number);
  PrintOptions(logger);
}

// Created with the default size first, so that a size that can't be had doesn't cost the logger.
void Create(const std::string& name, int number) {
  LogOptions options = kDefaultOptions;
  CopyText(options.name, name);
  if (const auto logger = FindLogger(LogCreate(&options, nullptr))) Adjust(*logger, number);
}

}  // namespace

void ApplySettings() {
  const auto first_name = ConfiguredName(0);
  // Without a name for number 0 no further number is looked at. The default logger keeps its
  // options and gets the system output as its backend.
  if (!first_name) return AttachIfRegistered(nullptr, kClassSysOut);
  // Must come before the loop: under its new name LogOpen finds the first logger there, and Reload
  // adjusts it, where otherwise a second logger would be created.
  if (const auto first = FindLogger(nullptr)) {
    first->ChangeOptions([&](LogOptions& options) { CopyText(options.name, *first_name); });
  }
  for (int number = 0; const auto name = ConfiguredName(number); ++number) {
    if (const auto logger = FindLogger(LogOpen(name->c_str(), nullptr))) {
      Reload(*logger);
    } else {
      Create(*name, number);
    }
  }
}

void OnInstanceRegistered(uint32_t class_id, InstanceBase* instance) {
  WithBackend(instance, [class_id](LogBackendInterface* backend) {
    // The place in the list serves as the settings number, so the third logger reads the keys that
    // start with "Logger.2.Backend".
    for (int number = 0; const auto& logger : AllLoggers()) {
      std::vector<uint32_t> classes = BackendClasses(number);
      // Only the first logger falls back to the system output. A further one without configured
      // classes gets no backend here.
      if (number == 0 && classes.empty()) classes.push_back(kClassSysOut);
      if (std::ranges::count(classes, class_id) != 0) logger->Attach(class_id, backend);
      ++number;
    }
  });
}

void OnInstanceUnregistered(InstanceBase* instance) {
  WithBackend(instance, [](LogBackendInterface* backend) {
    for (const auto& logger : AllLoggers()) {
      // Loggers that don't use this backend are passed over, and so are not flushed for nothing.
      if (!logger->Holds(backend)) continue;
      // The file backend goes before the last dump of a stop, and would never get these entries.
      if (logger->IsActive(kSelfDumpingTypes)) logger->Flush();
      // Waits for a running dump, so no Write to this backend is under way once the hook returns.
      logger->Detach(backend);
    }
  });
}

}  // namespace obrinda::logging
