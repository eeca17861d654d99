#include "components/cm/lifecycle.h"

#include "components/cm/cm.h"
#include "components/cm/manager.h"
#include "components/cm/messages.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/cmpsettings/cmpsettings.h"

namespace obrinda {
namespace cm {
namespace {

constexpr uint32_t kExitCommTimeoutMs = 10000;
constexpr uint32_t kExitCommPauseMs = 1;

constinit ProvidedEvent g_shutdown_begins(0x10001, ComponentId::kCM);
constinit ProvidedEvent g_before_exit_comm(0x10002, ComponentId::kCM);
constinit ProvidedEvent g_before_exit_tasks(0x10003, ComponentId::kCM);
constinit ProvidedEvent g_before_exit3(0x10004, ComponentId::kCM);
constinit ProvidedEvent g_before_exit2(0x10005, ComponentId::kCM);
constexpr ProvidedEvent* kEvents[] = {&g_shutdown_begins, &g_before_exit_comm, &g_before_exit_tasks,
                                      &g_before_exit3, &g_before_exit2};

constinit std::atomic<bool> g_exit_requested = false;
// True while a CMExit is owed.
constinit std::atomic<bool> g_needs_exit = false;
// Set by a component, through CH_INIT, that will call CMInitEnd itself.
constinit int32_t g_deferred = 0;

// One hook sent to all components, between two log lines whose info ids follow each other.
struct Round {
  uint32_t hook;
  const char* name;
  int32_t info_id;
  const ProvidedEvent* announcement = nullptr;
};

constexpr Round kSystemRounds[] = {
    {CH_INIT_SYSTEM, "CH_INIT_SYSTEM", 8},
    {CH_INIT_SYSTEM2, "CH_INIT_SYSTEM2", 8},
};
constexpr Round kInitRound{CH_INIT, "CH_INIT", 24};
constexpr Round kInitEndRounds[] = {
    {CH_INIT2, "CH_INIT2", 26},         {CH_INIT201, "CH_INIT201", 47},
    {CH_INIT3, "CH_INIT3", 28},         {CH_INIT_TASKS, "CH_INIT_TASKS", 30},
    {CH_INIT_COMM, "CH_INIT_COMM", 32},
};
constexpr Round kAnnouncedExitRounds[] = {
    {CH_EXIT_COMM, "CH_EXIT_COMM", 45, &g_before_exit_comm},
    {CH_EXIT_TASKS, "CH_EXIT_TASKS", 43, &g_before_exit_tasks},
    {CH_EXIT3, "CH_EXIT3", 41, &g_before_exit3},
    {CH_EXIT2, "CH_EXIT2", 39, &g_before_exit2},
};
constexpr Round kExitRound{CH_EXIT, "CH_EXIT", 37};

void Post(const ProvidedEvent& event) {
  uint32_t nothing = 0;
  event.Post(/*parameter_id=*/1, /*version=*/1, &nothing);
}

void RunStartRound(const Round& round, Word first = 0) {
  LogInfo(round.info_id, "Call %s...", round.name);
  CMCallHook(round.hook, first, 0, false);
  LogInfo(round.info_id + 1, "%s done", round.name);
}

void RunExitRound(const Round& round) {
  LogInfo(round.info_id, "%s...", round.name);
  if (round.announcement != nullptr) Post(*round.announcement);
  const platform::Deadline deadline(round.hook == CH_EXIT_COMM ? kExitCommTimeoutMs : 0);
  while (CMCallHook(round.hook, 0, 0, true) == ERR_PENDING && !deadline.passed()) {
    platform::SleepMs(kExitCommPauseMs);
  }
  LogInfo(round.info_id + 1, "%s done", round.name);
}

void CallSystemComponents(uint32_t hook, Direction direction = Direction::kForward) {
  g_system_table.ForEach([hook](const RecordPtr& record) { record->CMCallComponentHook(hook); },
                         direction);
}

void ChangeStates(ComponentStatus from, ComponentStatus to) {
  g_components.ForEach([=](const RecordPtr& record) {
    if (record->info().state == from) record->SetState(to);
  });
}

bool ImportSystemComponents() {
  bool imported = true;
  g_system_table.ForEach(
      [&](const RecordPtr& record) { imported = imported && record->CallImport() == ERR_OK; });
  return imported;
}

bool OpenSettings(const char* file, bool tolerate_missing) {
  if (file == nullptr && tolerate_missing) return true;
  const ResultCode result = SettgSetDatabaseName(file != nullptr ? file : "TarnixSP");
  if (result == ERR_OK || tolerate_missing) return true;
  const char* shown = file != nullptr ? file : "TarnixSP.cfg";
  // A program that is only a gateway's client runs without settings.
  if (std::string_view(shown).find("GWClient.cfg") != std::string_view::npos) return true;
  LogAdd(nullptr, ComponentId::kCM, kLogError, result, kNoConfiguration,
         "Cannot find configuration <file>%s</file>", shown);
  return false;
}

void LogBanner() {
  constexpr char kRule[] =
      "=======================================================================";
  static_assert(sizeof kRule - 1 == 71);
  LogAdd(nullptr, ComponentId::kCM, kLogPrint, ERR_OK, kNoInfo, "%s", kRule);
  LogInfo(kProductName, "Tarnix SP V3");
  LogInfo(kProductVersion, "<Version>%s</Version> <BuildDate>%s</BuildDate>",
          VersionText(kRuntimeVersion).text, "Jul 16 2010");
  LogAdd(nullptr, ComponentId::kCM, kLogPrint, ERR_OK, kNoInfo, "%s", kRule);
}

void ReleaseTables() {
  CloseInstanceList();
  g_components.Close();
  g_system_table.Close();
  ClearClassTable();
  // The next start calls the entry functions again, which no export routine may witness.
  AwaitLookups();
}

enum class Loaded : uint8_t { kNothing, kSome, kAll };

// Everything up to the first hook that goes to all components. With kNothing, all is released.
Loaded LoadComponents(const char* file, const StaticComponent* table, bool tolerate_missing) {
  ScopeExit release(ReleaseTables);
  g_system_table.Open();
  if (!EnterSystemComponents(table) || !ImportSystemComponents()) return Loaded::kNothing;

  CallSystemComponents(CH_INIT_SYSTEM);
  ScopeExit stop_system([] { CallSystemComponents(CH_EXIT_FINAL, Direction::kReverse); });
  if (CMBasicChecks() == 0) {
    LogError(kBasicChecksFailed, "RtsBasicChecks failed. Cannot start the runtime system");
    return Loaded::kNothing;
  }
  OpenInstanceList();
  g_components.Open();
  if (!OpenSettings(file, tolerate_missing)) return Loaded::kNothing;
  CallSystemComponents(CH_INIT_SYSTEM2);
  SettgSetOptions(IntSetting("CmpSettings", "SplitDatabases", 0));

  LogBanner();
  const bool complete = EnterOtherComponents(table);
  stop_system.Dismiss();
  release.Dismiss();
  return complete ? Loaded::kAll : Loaded::kSome;
}

ResultCode FinishStart() {
  uint32_t last = g_last_hook;
  if (last < CH_INIT2 && !IsStarted()) return ERR_FAILED;
  if (last >= CH_INIT2 || !g_last_hook.compare_exchange_strong(last, CH_INIT2)) {
    return ERR_DUPLICATE;
  }
  for (const Round& round : kInitEndRounds) RunStartRound(round);
  ChangeStates(ComponentStatus::kEntryCalled, ComponentStatus::kRunning);
  LogInfo(kReady, "Tarnix SP ready");
  return ERR_OK;
}

ResultCode Start(const char* file, const StaticComponent* table, bool tolerate_missing) {
  if (IsStarted()) return ERR_FAILED;
  g_exit_requested = false;
  g_last_hook = 0;
  g_deferred = 0;
  SetFunctionsOverloadable(true);
  ClearClassTable();

  const Loaded loaded = CatchingExhaustion(
      Loaded::kNothing, [&] { return LoadComponents(file, table, tolerate_missing); });
  if (loaded == Loaded::kNothing) return ERR_FAILED;

  for (const Round& round : kSystemRounds) RunStartRound(round);
  RunStartRound(kInitRound, reinterpret_cast<Word>(&g_deferred));
  for (ProvidedEvent* event : kEvents) event->Create();
  g_needs_exit = true;
  if (g_deferred == 0) return FinishStart();
  return loaded == Loaded::kAll ? ERR_OK : ERR_FAILED;
}

void Stop() {
  LogInfo(kShutdown, "Tarnix SP shutdown...");
  Post(g_shutdown_begins);
  ChangeStates(ComponentStatus::kRunning, ComponentStatus::kEntryCalled);
  for (const Round& round : kAnnouncedExitRounds) RunExitRound(round);
  for (ProvidedEvent* event : kEvents) event->Delete();
  RunExitRound(kExitRound);

  CloseInstanceList();
  LogInfo(kShutdownDone, "Tarnix SP shutdown done");
  CMCallHook(CH_EXIT_BEFORE_FINAL, 0, 0, true);
  CMCallHook(CH_EXIT_FINAL, 0, 0, true);
  UnloadAllComponents();
  ReleaseTables();
}

}  // namespace
}  // namespace cm

ResultCode CMInit(const char* settings_file, const StaticComponent* table) {
  return CMInit2(settings_file, table, 0);
}

ResultCode CMInit2(const char* settings_file, const StaticComponent* table,
                   int32_t tolerate_missing_file) {
  return cm::Start(settings_file, table, tolerate_missing_file != 0);
}

ResultCode CMInitEnd() { return cm::FinishStart(); }

ResultCode CMExit() {
  if (cm::g_needs_exit.exchange(false)) cm::Stop();
  return ERR_OK;
}

ResultCode CMSetExit() {
  cm::g_exit_requested = true;
  return ERR_OK;
}

int32_t CMGetExit() { return cm::g_exit_requested; }

}  // namespace obrinda
