#include "components/cm/record.h"

#include <cstdio>

#include "components/cm/cm.h"
#include "components/cm/component.h"
#include "components/cm/messages.h"
#include "components/sysmodule/sysmodule.h"

namespace obrinda::cm {
namespace {

ResultCode LoadComponentModule(const char* name, Handle& module, ComponentEntryFunction& entry) {
  module = SysModuleLoad(name, nullptr);
  if (!IsValid(module)) return ERR_FAILED;
  ApiFunction function = nullptr;
  if (SysModuleGetFunctionPointer(module, "ComponentEntry", &function) != ERR_OK) {
    SysModuleUnload(std::exchange(module, kInvalidHandle));
    return ERR_FAILED;
  }
  entry = reinterpret_cast<ComponentEntryFunction>(function);
  return ERR_OK;
}

void UnloadComponentModule(Handle module) {
  if (IsValid(module)) SysModuleUnload(module);
}

}  // namespace

constinit std::atomic<uint32_t> g_hook_changes = 0;

Record::Record(const ComponentInfo& info)
    : info_(info), works_in_cycles_(WorksInCycles(info.hook)) {
  if (info.static_name != 0) return;
  name_copy_ = info.name;
  info_.name = name_copy_.c_str();
}

Record::~Record() {
  if (owns_module_) UnloadComponentModule(info_.module);
}

ComponentInfo Record::info() const {
  const std::lock_guard guard(mutex_);
  return info_;
}

void Record::SetState(ComponentStatus state) {
  const Guard cycle(cycle_lock_);
  const std::lock_guard guard(mutex_);
  if (info_.state != ComponentStatus::kFailed) info_.state = state;
}

ResultCode Record::CMCallEntry(bool log) {
  ComponentInitRecord init{.CMRegisterAPI = CMRegisterAPI,
                           .CMGetAPI = CMGetAPI,
                           .CMCallHook = CMCallHook,
                           .CMRegisterClass = CMRegisterClass,
                           .CMCreateInstance = CMCreateInstance,
                           .CMRegisterAPI2 = CMRegisterAPI2,
                           .CMGetAPI2 = CMGetAPI2};
  if (info_.entry(&init) != ERR_OK) {
    SetState(ComponentStatus::kFailed);
    if (log) LogError(kEntryFailed, "Init function failed of <name><%s></name>", name());
    return ERR_FAILED;
  }

  const auto id = static_cast<uint32_t>(init.component_id);
  const uint32_t version = init.GetVersion != nullptr ? init.GetVersion() : 0;
  {
    const std::lock_guard guard(mutex_);
    info_.id = ComponentId{id};
    info_.version = version;
    info_.export_functions = init.ExportFunctions;
    info_.import_functions = init.ImportFunctions;
    info_.get_version = init.GetVersion;
    info_.hook = init.HookFunction;
    info_.create_instance = init.CreateInstance;
    info_.delete_instance = init.DeleteInstance;
  }
  works_in_cycles_ = WorksInCycles(init.HookFunction);
  ++g_hook_changes;
  if (log) {
    LogInfo(kEntryCalled, "<name> %s </name> init, <id>0x%08x</id> <version>%s</version>", name(),
            id, VersionText(version).text);
  }
  return ERR_OK;
}

ResultCode Record::CallImport() {
  const auto import_functions = info().import_functions;
  if (import_functions == nullptr || import_functions() == ERR_OK) return ERR_OK;
  SetState(ComponentStatus::kFailed);
  return ERR_FAILED;
}

ResultCode Record::CMCallComponentHook(uint32_t hook, Word first, Word second) {
  LooseGuard cycle(cycle_lock_, std::defer_lock);
  if (hook == CH_CYCLIC) cycle.lock();
  ComponentStatus state{};
  ComponentHook function = nullptr;
  {
    const std::lock_guard guard(mutex_);
    state = info_.state;
    function = info_.hook;
  }
  const bool allowed = state == ComponentStatus::kRunning ||
                       (state == ComponentStatus::kEntryCalled && hook != CH_CYCLIC);
  return allowed && function != nullptr ? function(hook, first, second) : ERR_FAILED;
}

RecordPtr MakeRecord(const char* name, ComponentKind kind, ComponentEntryFunction entry) {
  ComponentInfo info{
      .name = name,
      .module = kInvalidHandle,
      .entry = entry,
      .state = ComponentStatus::kEntryCalled,
      .kind = kind,
      .static_name = kind == ComponentKind::kSystem || kind == ComponentKind::kStatic};
  if (entry == nullptr && LoadComponentModule(name, info.module, info.entry) != ERR_OK) {
    return nullptr;
  }
  ScopeExit unload([&] { UnloadComponentModule(info.module); });
  auto record = std::make_shared<Record>(info);
  record->OwnModule(true);
  unload.Dismiss();
  return record;
}

VersionText::VersionText(uint32_t version) {
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", version >> 24, (version >> 16) & 0xFF,
                (version >> 8) & 0xFF, version & 0xFF);
}

}  // namespace obrinda::cm
