// The runtime that all users in a process share: started for the first, stopped after the last, and
// driven in between by the idle task.
#include "components/cm/cm.h"
#include "components/cm/manager.h"
#include "components/cmplog/cmplog.h"
#include "components/systask/task.h"

namespace obrinda {
namespace {

constexpr char kSettingsFile[] = "Velmor.ini";
constexpr int kFirstCycles = 20;
constexpr uint32_t kCyclePauseMs = 10;
constexpr Task::Options kIdleTask{.name = "VelmorIdle", .priority = 160};

// Held for a whole start or stop, and so before every other lock. Guards the three below.
constinit platform::Lock g_lock;
constinit int32_t g_users = 0;
constinit bool g_started = false;
constinit ComponentState<Task> g_idle_task;

constinit std::atomic<bool> g_exit_loop = false;

void Cycle() { CMCallHook(CH_CYCLIC, 0, 0, false); }

// Sleep tells whether the task is to go on, so that a round asks that only once.
void Idle(Task& task) {
  for (bool going = !task.stopping(); going && !g_exit_loop; going = task.Sleep(kCyclePauseMs)) {
    Cycle();
  }
}

ResultCode StartComponents() {
  const bool started_by_another = cm::IsStarted();
  const ResultCode result = CMInit2(kSettingsFile, StaticComponentList, true);
  for (int i = 0; i < kFirstCycles; ++i) Cycle();
  if (result == ERR_OK) return ERR_OK;
  LogAdd(nullptr, ComponentId::kCmpVelmor, kLogError, result, 0, "ERROR Velmor: CMInit failed!");
  if (!started_by_another) CMExit();
  return result;
}

ResultCode StartIdleTask() {
  return CatchingExhaustion(ERR_NO_MEMORY, [] {
    Task& task = g_idle_task.Create();
    return task.Start(kIdleTask, [&task] { Idle(task); });
  });
}

}  // namespace

extern "C" OBRINDA_API ResultCode RuntimeStart() {
  const Guard guard(g_lock);
  ++g_users;
  if (g_started) return ERR_OK;
  if (const ResultCode result = StartComponents(); result != ERR_OK) return result;
  g_started = true;
  return StartIdleTask();
}

extern "C" OBRINDA_API ResultCode RuntimeStop() {
  const Guard guard(g_lock);
  // A stop too many must not be taken from the users that come later.
  if (g_users == 0 || --g_users != 0 || !g_started) return ERR_OK;
  CMExitLoop(0);
  // Joined however long its hook takes: the exit hooks free what that hook works on.
  g_idle_task.Destroy();
  const ResultCode result = CMExit();
  g_exit_loop = false;
  g_started = false;
  return result;
}

ResultCode CMExitLoop(Word) {
  g_exit_loop = true;
  return ERR_OK;
}

}  // namespace obrinda
