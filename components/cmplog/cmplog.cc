/*
 * Joins the loggers to the runtime and gives them their C interface. The hooks create the logger
 * list, apply the settings to it and later take it down, while the cycle dumps the loggers of the
 * cyclic type. A line passes from LogAdd to LogAddArg, which offers it to the boot ring as long as
 * there is no list, and otherwise finds the logger, asks whether it admits the class, stores the
 * formatted entry and posts the event. Handles are looked up through FindLogger, which takes null
 * as the default logger.
 */
#include "components/cmplog/cmplog.h"

#include <cstdio>

#include "components/cm/component.h"
#include "components/cm/instance.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/cmplog/configuration.h"
#include "components/cmplog/logger_list.h"
#include "components/cmpusermgr/cmpusermgr.h"
#include "support/text.h"

namespace obrinda {
namespace {

using logging::FindLogger;

constexpr char kManagedObject[] = "Device.Logger";
constexpr uint16_t kLogEventParameterId = 1;
constexpr uint16_t kLogEventVersion = 2;

constinit ProvidedEvent g_log_event(kEventLogAdd, ComponentId::kCmpLog);

// Hands out the C functions below as a table, and null for an interface id other than its own.
// `base` points back into the object itself, so it must stay where it is. Fields that the
// initialiser leaves out, such as empty_after_open, are value-initialised.
struct LogManager : InstanceBase {
  constexpr LogManager() : InstanceBase(InstanceHead(this)) {}
  void* Interface(uint32_t id) { return id == kInterfaceLogManager ? &manager : nullptr; }

  LogManagerInterface manager{.base = this,
                              .Create = LogCreate,
                              .Open = LogOpen,
                              .Delete = LogDelete,
                              .GetOptions = LogGetOptions,
                              .Enable = LogEnable,
                              .Disable = LogDisable,
                              .SetFilter = LogSetFilter,
                              .GetFilter = LogGetFilter,
                              .Add = LogAdd,
                              .DumpAll = LogDumpAll,
                              .DumpEntries = LogDumpEntries,
                              .RegisterInterface = LogRegisterInterface,
                              .UnregisterInterface = LogUnregisterInterface};
};
constinit LogManager g_instance;

// Whether a new ring could be had is not passed on: the callers here change the type, the filter
// or nothing, and no sizes.
template <typename Change>
ResultCode ChangeOptions(Handle handle, Change change) {
  const auto logger = FindLogger(handle);
  if (!logger) return ERR_PARAMETER;
  logger->ChangeOptions(change);
  return ERR_OK;
}

ResultCode SetEnabled(Handle handle, bool enabled) {
  const auto logger = FindLogger(handle);
  if (!logger) return ERR_PARAMETER;
  // The type decides before the wanted state is looked at, so enabling such a logger fails just as
  // disabling does.
  if (logger->options().type & kLogNotSwitchable) return ERR_FAILED;
  logger->ChangeOptions([enabled](LogOptions& options) { options.enable = enabled; });
  return ERR_OK;
}

// Works on its own copy of the arguments, because LogAddArg reads the same list again for the
// event, and after a boot ring that did not take the entry. Text that is too long is cut to the
// size of the field less one, and is always terminated.
[[gnu::format(printf, 2, 0)]] LogEntry WithText(LogEntry entry, const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  std::vsnprintf(entry.text, sizeof entry.text, format, own);
  va_end(own);
  return entry;
}

// Listeners get the bare format and arguments instead of the finished text, so one that wants the
// text has to format it itself. The copied list must stay open until Post has returned, which is
// why va_end comes last.
void PostLogEvent(Handle logger, const LogEntry& entry, const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  LogAddEvent event{.logger = logger,
                    .component = static_cast<Word>(entry.component),
                    .log_class = entry.log_class,
                    .error_id = static_cast<Word>(entry.error_id),
                    .info_id = static_cast<Word>(entry.info_id),
                    .format = format,
                    .args = &own};
  g_log_event.Post(kLogEventParameterId, kLogEventVersion, &event);
  va_end(own);
}

// The guard stands before the loop so that the list goes only after the last logger is closed.
// Loggers that dump on request alone are closed without a flush, since their type has none of the
// self-dumping bits.
void CloseAllLoggers() {
  const ScopeExit destroy(logging::DestroyLoggerList);
  for (const auto& logger : logging::AllLoggers()) {
    if (logger->IsActive(logging::kSelfDumpingTypes)) logger->Flush();
    logger->Close(/*also_unopened=*/false);
  }
}

// CH_INIT_SYSTEM has to come before CH_INIT_SYSTEM2, as the settings are applied to the list that
// it creates. Only the registration in CH_INIT3 can make the hook answer anything but ERR_OK.
ResultCode OnHook(uint32_t hook, Word first, Word second) {
  switch (hook) {
    case CH_INIT_SYSTEM:
      logging::CreateLoggerList();
      break;
    case CH_INIT_SYSTEM2:
      logging::ApplySettings();
      break;
    case CH_INIT2:
      g_log_event.Create();
      break;
    case CH_INIT3:
      return RegisterManagedObject(kManagedObject);
    // Only the default logger changes. Its whole type word is replaced, so the time stamp and
    // switchability bits return to their defaults together with the dump mode.
    case CH_EXIT_COMM:
      // No cycle will come any more, so each entry is dumped as it is added.
      ChangeOptions(nullptr,
                    [](LogOptions& options) { options.type = logging::kDefaultOptions.type; });
      break;
    case CH_EXIT3:
      UnregisterManagedObject(kManagedObject);
      break;
    case CH_EXIT2:
      g_log_event.Delete();
      break;
    case CH_EXIT_FINAL:
      CloseAllLoggers();
      break;
    // For this hook `first` is the class id and `second` the instance pointer carried in a word.
    case CH_INSTANCE_REGISTERED:
      logging::OnInstanceRegistered(first, reinterpret_cast<InstanceBase*>(second));
      break;
    case CH_INSTANCE_UNREGISTERED:
      logging::OnInstanceUnregistered(reinterpret_cast<InstanceBase*>(second));
      break;
    default:
      break;
  }
  return ERR_OK;
}

// A controller program's text is never taken as a format.
ResultCode AddProgramText(Handle logger, ComponentId component, uint32_t log_class,
                          ResultCode error_id, int32_t info_id, const char* text) {
  // A text such as "50%d" is stored as it stands. Listeners of the event see "%s" as the format
  // and the text as its one argument.
  return LogAdd(logger, component, log_class, error_id, info_id, "%s", TextOf(text).data());
}

// On 32 bits the text lies at offset 100 of the record, and the result at 356.
static_assert(sizeof(Word) != 4 || api_detail::kFieldWords<std::array<char, 84>> == 21);
// The handle takes bytes 0 to 3 and the 84 unread bytes 4 to 87. Three words for class, error and
// info follow at 88, 92 and 96, which puts the text at 100, and 100 + 256 gives 356. Changing the
// size of either array would shift every field behind it.
static_assert(sizeof(Word) != 4 || api_detail::kFieldWords<std::array<char, 256>> == 64);
ResultCode AddInlineText(Handle logger, std::array<char, 84> /*unread*/, uint32_t log_class,
                         ResultCode error_id, int32_t info_id, std::array<char, 256> text) {
  // A program may fill all 256 bytes and leave no terminator, so the last one is given up and at
  // most 255 characters are kept.
  text.back() = '\0';
  return AddProgramText(logger, ComponentId::kControllerProgram, log_class, error_id, info_id,
                        text.data());
}

// The lower-case names are for controller programs. There "logadd" carries its text inside the
// record and "logadd2" carries a pointer to it, and both end in LogAdd with a fixed "%s" format,
// since a program's call has no variable argument list to hand over.
constexpr ApiEntry kApi[] = {
    Wrapper<LogCreate>("logcreate"),
    Wrapper<LogOpen>("logopen"),
    Wrapper<LogClose>("logclose"),
    Wrapper<LogDelete>("logdelete"),
    Wrapper<AddInlineText>("logadd"),
    Wrapper<AddProgramText>("logadd2"),
    OBRINDA_FUNCTION(LogCreate),
    OBRINDA_FUNCTION(LogOpen),
    OBRINDA_FUNCTION(LogClose),
    OBRINDA_FUNCTION(LogDelete),
    OBRINDA_FUNCTION(LogGetOptions),
    OBRINDA_FUNCTION(LogEnable),
    OBRINDA_FUNCTION(LogDisable),
    OBRINDA_FUNCTION(LogSetFilter),
    OBRINDA_FUNCTION(LogGetFilter),
    OBRINDA_FUNCTION(LogAdd),
    OBRINDA_FUNCTION(LogAddArg),
    OBRINDA_FUNCTION(LogDumpAll),
    OBRINDA_FUNCTION(LogDumpEntries),
    OBRINDA_FUNCTION(LogRegisterInterface),
    OBRINDA_FUNCTION(LogUnregisterInterface),
    OBRINDA_FUNCTION(LogGetFirstEntry),
    OBRINDA_FUNCTION(LogGetNextEntry),
    OBRINDA_FUNCTION(LogGetEntryByQueueIndex),
    OBRINDA_FUNCTION(LogGetEntryByIndex),
    OBRINDA_FUNCTION(LogGetEntry),
    OBRINDA_FUNCTION(LogGetFirstLogger),
    OBRINDA_FUNCTION(LogGetNextLogger),
    OBRINDA_FUNCTION(LogGetName),
};
// The cycle passes only the cyclic bit, so loggers that dump on close or on request keep their
// entries waiting. The instance is a static object, hence a delete function that keeps it.
constexpr Component kCmpLog{.id = ComponentId::kCmpLog,
                            .api = kApi,
                            .hook = OnHook,
                            .cycle = [] { LogDumpAll(kLogDumpCyclic); },
                            .class_id = kClassLogManager,
                            .create_instance = CreateOnlyInstance<g_instance, kClassLogManager>,
                            .delete_instance = KeepOnlyInstance};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpLog__Entry(ComponentInitRecord* record) {
  return Attach<kCmpLog>(record);
}

ResultCode LogGetName(Handle logger, char* buffer, int32_t size) {
  const auto found = FindLogger(logger);
  // The size is checked before the span is built, because a negative one would turn into a huge
  // length there.
  if (!found || buffer == nullptr || size < 1) return ERR_PARAMETER;
  return CopyText(std::span(buffer, size), found->options().name) ? ERR_OK : ERR_BUFFER_SIZE;
}

// The callback changes nothing and only takes the address of the live record. For an invalid
// logger `*options` is left untouched.
ResultCode LogGetOptions(Handle logger, LogOptions** options) {
  if (options == nullptr) return ERR_PARAMETER;
  return ChangeOptions(logger, [options](LogOptions& own) { *options = &own; });
}

ResultCode LogEnable(Handle logger) { return SetEnabled(logger, true); }

ResultCode LogDisable(Handle logger) { return SetEnabled(logger, false); }

ResultCode LogSetFilter(Handle logger, uint32_t filter) {
  return ChangeOptions(logger, [filter](LogOptions& options) { options.filter = filter; });
}

uint32_t LogGetFilter(Handle logger) {
  const auto found = FindLogger(logger);
  return found ? found->options().filter : uint32_t{ERR_PARAMETER};
}

// Follows the order of LogAddArg: without a list the null logger counts as willing, because the
// boot ring is tried first. The answer holds for this moment only, as another thread may change
// the filter or disable the logger before the line is added.
bool LogTakes(Handle logger, uint32_t log_class) {
  if (logger == nullptr && !logging::HasLoggerList()) return true;
  const auto found = FindLogger(logger);
  return found && found->Admit(log_class) == ERR_OK;
}

ResultCode LogAdd(Handle logger, ComponentId component, uint32_t log_class, ResultCode error_id,
                  int32_t info_id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ResultCode result =
      LogAddArg(logger, component, log_class, error_id, info_id, format, args);
  va_end(args);
  return result;
}

ResultCode LogAddArg(Handle logger, ComponentId component, uint32_t log_class, ResultCode error_id,
                     int32_t info_id, const char* format, va_list args) {
  if (format == nullptr) return ERR_PARAMETER;
  // Kept without text, so that a refused line costs no formatting. The event is built from it too.
  const LogEntry head{
      .component = component, .log_class = log_class, .error_id = error_id, .info_id = info_id};
  // An entry that the boot ring takes is not posted as an event. If the ring doesn't take it, the
  // search for a logger goes on below.
  if (logger == nullptr && !logging::HasLoggerList() &&
      logging::AddToBootRing(WithText(head, format, args))) {
    return ERR_OK;
  }

  const auto found = FindLogger(logger);
  // The null logger is a valid name for the default one, so its absence is a failure and not a
  // wrong parameter.
  if (!found) return logger == nullptr ? ERR_FAILED : ERR_PARAMETER;
  if (const ResultCode refusal = found->Admit(log_class)) return refusal;
  found->Add(WithText(head, format, args));
  // Posted after the entry is stored, and with the logger's real handle, so a listener never sees
  // null for the default logger.
  PostLogEvent(found->handle(), head, format, args);
  return ERR_OK;
}

// `position` is where the next search begins. The step after a dump moves it past the logger just
// dumped, which keeps the loop from finding that one again.
ResultCode LogDumpAll(uint32_t type_bits) {
  // One look at the list for all loggers that have nothing to dump.
  for (size_t position = 0; const auto logger = logging::NextToDump(position, type_bits);
       ++position) {
    logger->Dump();
  }
  return ERR_OK;
}

// ERR_OK says only that the logger exists. Whether a backend took the entries is not reported.
ResultCode LogDumpEntries(Handle logger) {
  const auto found = FindLogger(logger);
  if (!found) return ERR_PARAMETER;
  found->Dump();
  return ERR_OK;
}

// A null handle attaches the backend to the default logger, which ApplySettings relies on when no
// logger is configured.
ResultCode LogRegisterInterface(Handle logger, uint32_t class_id, LogBackendInterface* backend) {
  const auto found = FindLogger(logger);
  return found && backend != nullptr ? found->Attach(class_id, backend) : ERR_PARAMETER;
}

ResultCode LogUnregisterInterface(Handle logger, LogBackendInterface* backend) {
  const auto found = FindLogger(logger);
  return found && backend != nullptr ? found->Detach(backend) : ERR_PARAMETER;
}

}  // namespace obrinda
