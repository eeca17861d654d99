#include "components/sysprocess/sysprocess.h"

#include <algorithm>
#include <mutex>

#include "components/cm/component.h"
#include "components/cmpsettings/cmpsettings.h"
#include "platform/process.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr char kName[] = "SysProcess";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr size_t kMaxPriorityLength = 19;

enum Execution : int32_t { kNothingStarted = -1, kRefused = 0, kStarted = 1 };

struct ProcessHandle {
  std::unique_ptr<platform::Process> child;  // Null for the calling process.
};

using Children = std::vector<std::unique_ptr<platform::Process>>;

constinit std::mutex g_mutex;  // A leaf.
// The system keeps a record of each until we have seen it end. Guarded by g_mutex.
constinit ComponentState<Children> g_unwatched;

platform::Process* ChildOf(Handle process) {
  return static_cast<ProcessHandle*>(process)->child.get();
}

void LetRun(std::unique_ptr<platform::Process> child) {
  const std::lock_guard guard(g_mutex);
  if (child && g_unwatched) g_unwatched->push_back(std::move(child));
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  bool quoted = false;
  bool between = true;
  for (const char c : text) {
    const bool parts = !quoted && kWhiteSpace.find(c) != kWhiteSpace.npos;
    if (between && !parts) arguments.emplace_back();
    between = parts;
    if (c == '"') quoted = !quoted;
    if (c != '"' && !parts) arguments.back() += c;
  }
  return arguments;
}

// Leaves the arguments in `command`.
std::string TakeProgramName(std::string_view& command) {
  command = Trim(command, kWhiteSpace);
  const bool quoted = command.starts_with('"');
  if (quoted) command.remove_prefix(1);
  std::string name(command.substr(0, command.find_first_of(quoted ? "\"" : kWhiteSpace)));
  command.remove_prefix(std::min(command.size(), name.size() + 1));
  return name;
}

void ApplySettings() {
  ProcessHandle own;
  constexpr std::pair<std::string_view, ProcessPriority> kPriorities[] = {
      {"Realtime", kPriorityRealtime},
      {"High", kPriorityHigh},
      {"Normal", kPriorityNormal},
      {"Low", kPriorityLow}};
  const auto wanted = FindTextSetting(kName, "BasePriority", kMaxPriorityLength);
  for (const auto& [name, priority] : kPriorities) {
    if (wanted == name) SysProcessSetPriority(&own, priority);
  }
  if (const auto processor = FindIntSetting(kName, "ProcessorId")) {
    SysProcessSetProcessorId(&own, *processor);
  }
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT) ApplySettings();
  const std::lock_guard guard(g_mutex);
  if (hook == CH_INIT) g_unwatched.Create();
  if (hook == CH_EXIT) g_unwatched.Destroy();
  return ERR_OK;
}

void OnCycle() {
  const std::lock_guard guard(g_mutex);
  if (g_unwatched) {
    std::erase_if(*g_unwatched, [](const auto& child) { return child->HasEnded(); });
  }
}

Handle CreateRunning(const char* program, const char* arguments, uint32_t flags,
                     ResultCode* result) {
  return SysProcessCreate(program, arguments, flags != 0 ? 1 : 0, result);
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysProcessExecuteCommand>("sysprocessexecutecommand"),
    Wrapper<CreateRunning>("sysprocesscreate"),
    Wrapper<SysProcessCreate>("sysprocesscreate2"),
    Wrapper<SysProcessResume>("sysprocessresume"),
    Wrapper<SysProcessTerminate>("sysprocessterminate"),
    Wrapper<SysProcessGetCurrentHandle>("sysprocessgetcurrenthandle"),
    Wrapper<SysProcessFreeHandle>("sysprocessfreehandle"),
    Wrapper<SysProcessGetState>("sysprocessgetstate"),
    Wrapper<SysProcessGetOSId>("sysprocessgetosid"),
    Wrapper<SysProcessSetPriority>("sysprocesssetpriority"),
    Wrapper<SysProcessGetPriority>("sysprocessgetpriority"),
    OBRINDA_FUNCTION(SysProcessExecuteCommand),
    OBRINDA_FUNCTION(SysProcessCreate),
    OBRINDA_FUNCTION(SysProcessResume),
    OBRINDA_FUNCTION(SysProcessTerminate),
    OBRINDA_FUNCTION(SysProcessGetCurrentHandle),
    OBRINDA_FUNCTION(SysProcessFreeHandle),
    OBRINDA_FUNCTION(SysProcessGetState),
    OBRINDA_FUNCTION(SysProcessGetOSId),
    OBRINDA_FUNCTION(SysProcessSetPriority),
    OBRINDA_FUNCTION(SysProcessGetPriority),
    OBRINDA_FUNCTION(SysProcessSetProcessorId),
};
constexpr Component kSysProcess{
    .id = ComponentId::kSysProcess, .api = kApi, .hook = OnHook, .cycle = OnCycle};

}  // namespace

extern "C" OBRINDA_API ResultCode SysProcess__Entry(ComponentInitRecord* record) {
  return Attach<kSysProcess>(record);
}

int32_t SysProcessExecuteCommand(const char* command, ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kRefused, [&] {
    std::string_view rest = TextOf(command);
    const std::string program = TakeProgramName(rest);
    if (program.find('.') == program.npos) return Answer(kNothingStarted, result, ERR_OK);
    auto child = platform::Process::Start(program, SplitArguments(rest), false);
    if (!child) return Answer(kRefused, result, ERR_FAILED);
    LetRun(std::move(child));
    return Answer(kStarted, result, ERR_OK);
  });
}

Handle SysProcessCreate(const char* program, const char* arguments, uint32_t flags,
                        ResultCode* result) {
  if (program == nullptr || arguments == nullptr) {
    return Answer(kInvalidHandle, result, ERR_PARAMETER);
  }
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    auto process = std::make_unique<ProcessHandle>();
    process->child = platform::Process::Start(program, SplitArguments(arguments),
                                              (flags & kCreateSuspended) != 0);
    if (!process->child) return Answer(kInvalidHandle, result, ERR_FAILED);
    return Answer(process.release(), result, ERR_OK);
  });
}

Handle SysProcessGetCurrentHandle(ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    return Answer(std::make_unique<ProcessHandle>().release(), result, ERR_OK);
  });
}

ResultCode SysProcessFreeHandle(Handle process) {
  if (!IsValid(process)) return ERR_PARAMETER;
  const std::unique_ptr<ProcessHandle> freed(static_cast<ProcessHandle*>(process));
  return CatchingExhaustion(ERR_OK, [&] {
    LetRun(std::move(freed->child));
    return ERR_OK;
  });
}

ResultCode SysProcessTerminate(Handle process) {
  if (!IsValid(process)) return ERR_PARAMETER;
  if (ChildOf(process) == nullptr) platform::TerminateOwnProcess();
  return ChildOf(process)->Terminate() ? SysProcessFreeHandle(process) : ERR_FAILED;
}

ResultCode SysProcessResume(Handle process) {
  if (!IsValid(process) || ChildOf(process) == nullptr) return ERR_PARAMETER;
  ChildOf(process)->Resume();
  return ERR_OK;
}

ResultCode SysProcessGetState(Handle process, int32_t* state) {
  if (!IsValid(process) || state == nullptr) return ERR_PARAMETER;
  const bool ended = ChildOf(process) != nullptr && ChildOf(process)->HasEnded();
  *state = ended ? kProcessEnded : kProcessRunning;
  return ERR_OK;
}

uint32_t SysProcessGetOSId(Handle process, ResultCode* result) {
  if (!IsValid(process)) return Answer(ERR_PARAMETER, result, ERR_PARAMETER);
  const platform::Process* child = ChildOf(process);
  return Answer(child != nullptr ? child->id() : platform::OwnProcessId(), result, ERR_OK);
}

ResultCode SysProcessSetPriority(Handle, uint32_t) { return ERR_NOT_IMPLEMENTED; }

ResultCode SysProcessGetPriority(Handle, uint32_t*) { return ERR_NOT_IMPLEMENTED; }

ResultCode SysProcessSetProcessorId(Handle, int32_t) { return ERR_NOT_IMPLEMENTED; }

}  // namespace obrinda
