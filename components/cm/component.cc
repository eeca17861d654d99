#include "components/cm/component.h"

#include <array>

#include "components/cmplog/cmplog.h"

namespace obrinda {
namespace component_detail {
namespace {

InstanceBase* CreateNoInstance(uint32_t, ResultCode*) { return nullptr; }
ResultCode DeleteNoInstance(InstanceBase*) { return ERR_NOT_IMPLEMENTED; }

// Each built-in component once, however often it is started. Room for more than there are: one
// that finds none left is merely called in vain.
constexpr size_t kIdleHookRoom = 64;
constinit std::array<std::atomic<ComponentHook>, kIdleHookRoom> g_idle_in_cycles{};

ResultCode Register(const ApiEntry& entry, const Registrar& registrar) {
  const ApiFunction function = entry.address();
  if (entry.version == 0) {
    return registrar.plain(entry.name, function, entry.is_wrapper, entry.signature);
  }
  return registrar.versioned(entry.name, function, entry.is_wrapper, entry.signature,
                             entry.version);
}

}  // namespace

ResultCode Export(const Component& component, const Registrar& registrar) {
  for (const ApiEntry& entry : component.api) {
    if (Register(entry, registrar) == ERR_OK) continue;
    if (!entry.is_wrapper) {
      LogAdd(nullptr, component.id, kLogError, ERR_FAILED, 0, "Export of ApiFunction [%s] failed\n",
             entry.name);
    }
    return ERR_FAILED;
  }
  return ERR_OK;
}

ResultCode CallHook(const Component& component, uint32_t hook, Word first, Word second) {
  if (hook == CH_CYCLIC) {
    if (component.cycle == nullptr) return ERR_OK;
    return CatchingExhaustion(ERR_NO_MEMORY, [&] { return component.cycle(), ERR_OK; });
  }
  if (component.hook == nullptr) return ERR_OK;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] { return component.hook(hook, first, second); });
}

void MarkIdleInCycles(ComponentHook hook) {
  for (std::atomic<ComponentHook>& slot : g_idle_in_cycles) {
    ComponentHook listed = nullptr;
    if (slot.compare_exchange_strong(listed, hook) || listed == hook) return;
  }
}

void Introduce(const Component& component, ComponentInitRecord& record) {
  const auto id = static_cast<uint32_t>(component.id);
  record.component_id = id;
  // Built-in components call each other through their headers and have nothing to look up.
  record.ImportFunctions = []() -> ResultCode { return ERR_OK; };
  record.GetVersion = [] { return kRuntimeVersion; };
  record.CreateInstance = component.create_instance ? component.create_instance : CreateNoInstance;
  record.DeleteInstance = component.delete_instance ? component.delete_instance : DeleteNoInstance;
  if (component.class_id != 0) record.CMRegisterClass(id, component.class_id);
  if (component.on_entry != nullptr) component.on_entry();
}

}  // namespace component_detail

bool WorksInCycles(ComponentHook hook) {
  if (hook == nullptr) return false;
  for (const std::atomic<ComponentHook>& slot : component_detail::g_idle_in_cycles) {
    const ComponentHook listed = slot.load();
    if (listed == nullptr) break;
    if (listed == hook) return false;
  }
  return true;
}

}  // namespace obrinda
