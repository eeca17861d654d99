#include "components/cm/component_list.h"

#include <initializer_list>

#include "components/cm/cm.h"
#include "components/cm/cmutl.h"
#include "components/cm/manager.h"
#include "components/cm/messages.h"

namespace obrinda {
namespace cm {

constinit RecordList g_system_table;
constinit RecordList g_components;
constinit std::atomic<uint32_t> g_last_hook = 0;

RecordPtr FindComponent(ComponentId id) {
  return (g_components.is_open() ? g_components : g_system_table).WithId(id);
}

}  // namespace cm

namespace {

using cm::g_components;
using cm::Record;
using cm::RecordPtr;

ComponentInfo* HandleOf(const RecordPtr& record) { return record ? record->handle() : nullptr; }

ComponentInfo* AnswerRecord(const RecordPtr& record, ResultCode* result) {
  return Answer(HandleOf(record), result, record ? ERR_OK : ERR_NO_OBJECT);
}

void Announce(uint32_t hook, const Record& record) {
  CMCallHook(hook, reinterpret_cast<Word>(record.name()), 0, false);
}

// Every hook is called; the answer is the first that is not ERR_OK.
ResultCode CallHooks(Record& record, std::initializer_list<uint32_t> hooks) {
  int32_t deferred = 0;
  ResultCode outcome = ERR_OK;
  for (const uint32_t hook : hooks) {
    const Word first = hook == CH_INIT ? reinterpret_cast<Word>(&deferred) : 0;
    const ResultCode answer = record.CMCallComponentHook(hook, first);
    if (outcome == ERR_OK) outcome = answer;
  }
  return outcome;
}

// Appends the record that `prepare` makes, unless that fails.
template <typename Prepare>
Handle AppendPrepared(ResultCode* result, Prepare prepare) {
  RecordPtr record;
  const ResultCode outcome = CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode {
    record = prepare();
    return record ? g_components.Append(record) : ERR_FAILED;
  });
  return Answer<Handle>(outcome == ERR_OK ? record->handle() : kInvalidHandle, result, outcome);
}

ResultCode Retire(const RecordPtr& record, bool unload_module) {
  if (!g_components.Remove(record)) return ERR_PARAMETER;
  record->OwnModule(unload_module);
  // A walk that has reached the record already must find it deaf.
  record->SetState(ComponentStatus::kNotStarted);
  return ERR_OK;
}

}  // namespace

ResultCode CMCallHook(uint32_t hook, Word first, Word second, int32_t reverse) {
  if (!g_components.is_open()) return ERR_FAILED;
  // The start has sent these two to the system components before there was a list.
  const bool skip_system = hook == CH_INIT_SYSTEM || hook == CH_INIT_SYSTEM2;
  ResultCode outcome = ERR_OK;
  const auto call = [&](const RecordPtr& record) {
    if (skip_system && record->kind() == ComponentKind::kSystem) return;
    if (record->CMCallComponentHook(hook, first, second) == ERR_PENDING) outcome = ERR_PENDING;
  };
  const auto direction = reverse != 0 ? cm::Direction::kReverse : cm::Direction::kForward;
  if (hook == CH_CYCLIC) {
    g_components.ForEachWorkingInCycles(call, direction);
  } else {
    g_components.ForEach(call, direction);
  }
  // Cycles and notices go on while a start is deferred, and must not bar its CMInitEnd.
  if (hook < CH_CYCLIC) cm::g_last_hook = hook;
  return outcome;
}

Handle CMAddComponent(const ComponentInfo* info, ResultCode* result) {
  if (info == nullptr || info->name == nullptr) {
    return Answer(kInvalidHandle, result, ERR_PARAMETER);
  }
  return AppendPrepared(result, [info] { return std::make_shared<Record>(*info); });
}

Handle CMLoadComponent(const char* name, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  return AppendPrepared(result, [name]() -> RecordPtr {
    RecordPtr record = cm::MakeRecord(name, ComponentKind::kAdded);
    if (!record || record->CMCallEntry(/*log=*/true) != ERR_OK) return nullptr;
    const auto export_functions = record->info().export_functions;
    if (export_functions != nullptr && export_functions() != ERR_OK) return nullptr;
    if (record->CallImport() != ERR_OK) return nullptr;
    Announce(CH_COMPONENT_LOADING, *record);
    return record;
  });
}

ResultCode CMInitComponent(Handle component) {
  const RecordPtr record = g_components.FromHandle(component);
  if (!record) return ERR_PARAMETER;
  cm::LogInfo(cm::kComponentInitHooks, "Call <component>%s</component> init hooks", record->name());
  const ResultCode outcome =
      CallHooks(*record, {CH_INIT, CH_INIT2, CH_INIT201, CH_INIT3, CH_INIT_TASKS, CH_INIT_COMM});
  record->SetState(ComponentStatus::kRunning);
  Announce(CH_COMPONENT_INITIALISED, *record);
  return outcome;
}

ResultCode CMExitComponent(Handle component) {
  const RecordPtr record = g_components.FromHandle(component);
  if (!record) return ERR_PARAMETER;
  cm::LogInfo(cm::kComponentExitHooks, "Call <component>%s</component> exit hooks", record->name());
  Announce(CH_COMPONENT_EXIT, *record);
  record->SetState(ComponentStatus::kEntryCalled);
  return CallHooks(*record, {CH_EXIT_COMM, CH_EXIT_TASKS, CH_EXIT3, CH_EXIT2, CH_EXIT});
}

ResultCode CMRemoveComponent(Handle component) {
  if (component == kInvalidHandle) return ERR_PARAMETER;
  if (!g_components.is_open()) return ERR_FAILED;
  return Retire(g_components.FromHandle(component), /*unload_module=*/false);
}

ResultCode CMUnloadComponent(Handle component) {
  const RecordPtr record = g_components.FromHandle(component);
  if (!record) return ERR_PARAMETER;
  Announce(CH_COMPONENT_EXIT, *record);
  return Retire(record, /*unload_module=*/true);
}

Handle CMGetComponentByName(const char* name, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  const RecordPtr record = g_components.WithName(name);
  if (!record) return Answer(kInvalidHandle, result, ERR_FAILED);
  return Answer(record->handle(), result, ERR_OK);
}

ResultCode CMGetCmpId(const char* name, ComponentId* id) {
  if (id == nullptr) return ERR_PARAMETER;
  const RecordPtr record = name != nullptr ? g_components.WithName(name) : nullptr;
  if (!record) return ERR_FAILED;
  *id = record->info().id;
  return ERR_OK;
}

ResultCode CMGetCmpName(ComponentId id, char* buffer, int32_t size) {
  if (id == ComponentId::kNone) return CMUtlSafeStrCpy(buffer, size, "CM");
  if (const auto copied = cm::g_system_table.CopyName(id, buffer, size)) return *copied;
  return g_components.CopyName(id, buffer, size).value_or(ERR_FAILED);
}

ComponentInfo* CMGetComponent(ComponentId id) { return HandleOf(cm::FindComponent(id)); }

int32_t CMGetNumOfComponents() { return static_cast<int32_t>(g_components.size()); }

ComponentInfo* CMGetComponentByIndex(int32_t index) {
  int32_t at = 0;
  return HandleOf(g_components.Find([&](const Record&) { return at++ == index; }));
}

ComponentInfo* CMGetFirstComponent(ResultCode* result) {
  return AnswerRecord(g_components.Find([](const Record&) { return true; }), result);
}

ComponentInfo* CMGetNextComponent(const ComponentInfo* component, ResultCode* result) {
  bool passed = false;
  const auto follows = [&](Record& at) { return std::exchange(passed, at.handle() == component); };
  return AnswerRecord(g_components.Find(follows), result);
}

}  // namespace obrinda
