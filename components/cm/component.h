// How a built-in component declares itself. Entry function, export routine and version are the same
// in all of them, and are made here from that declaration:
//
//   constexpr Component kSysSem{.id = ComponentId::kSysSem, .api = kApi, .hook = OnHook};
//   extern "C" OBRINDA_API ResultCode SysSem__Entry(ComponentInitRecord* record) {
//     return Attach<kSysSem>(record);
//   }
#pragma once

#include <atomic>
#include <memory>
#include <span>

#include "components/cm/api_entry.h"
#include "components/cm/types.h"
#include "support/scope.h"

namespace obrinda {

struct Component {
  ComponentId id;
  // The wrappers first, then the C functions.
  std::span<const ApiEntry> api;
  // Answers ERR_OK to every hook that it does not handle. After a failed start, an exit hook may
  // come without its start hook. CH_CYCLIC never reaches it.
  ComponentHook hook = nullptr;
  // The work of every CH_CYCLIC. The manager passes a component without it by in the idle task's
  // rounds, which then cost only what the components that have work there do.
  void (*cycle)() = nullptr;
  // The class that it offers, if any.
  uint32_t class_id = 0;
  InstanceBase* (*create_instance)(uint32_t class_id, ResultCode* result) = nullptr;
  ResultCode (*delete_instance)(InstanceBase* instance) = nullptr;
  // Runs in the entry function, for state that must be there before the first hook.
  void (*on_entry)() = nullptr;
};

namespace component_detail {

// The registration functions of the manager that called the entry function.
struct Registrar {
  decltype(ComponentInitRecord::CMRegisterAPI) plain;
  decltype(ComponentInitRecord::CMRegisterAPI2) versioned;
};

ResultCode Export(const Component& component, const Registrar& registrar);
ResultCode CallHook(const Component& component, uint32_t hook, Word first, Word second);
void Introduce(const Component& component, ComponentInitRecord& record);
// Notes the hook function of a component that has no work for CH_CYCLIC.
void MarkIdleInCycles(ComponentHook hook);

}  // namespace component_detail

// False for no hook, and for that of a built-in component without work for CH_CYCLIC: calling it
// then would change nothing. A component from a module is always called.
bool WorksInCycles(ComponentHook hook);

template <const Component& kComponent>
ResultCode Attach(ComponentInitRecord* record) {
  static component_detail::Registrar registrar;
  if (record == nullptr) return ERR_PARAMETER;
  registrar = {record->CMRegisterAPI, record->CMRegisterAPI2};
  record->ExportFunctions = [] { return component_detail::Export(kComponent, registrar); };
  record->HookFunction = [](uint32_t hook, Word first, Word second) {
    return component_detail::CallHook(kComponent, hook, first, second);
  };
  if constexpr (kComponent.cycle == nullptr)
    component_detail::MarkIdleInCycles(record->HookFunction);
  component_detail::Introduce(kComponent, *record);
  return ERR_OK;
}

// The place of a component's state: made in a start hook, gone after the matching exit hook. It has
// no destructor, so a host that exits without stopping pulls nothing from under a running task.
//
//   constinit ComponentState<State> g_state;
template <typename State>
class ComponentState : Pinned {
 public:
  template <typename... Args>
  State& Create(Args&&... args) {
    Destroy();
    state_ = std::make_unique<State>(std::forward<Args>(args)...).release();
    return *get();
  }
  void Destroy() { std::unique_ptr<State>(state_.exchange(nullptr)).reset(); }

  // Null outside the state's life.
  State* get() const { return state_.load(std::memory_order_acquire); }
  explicit operator bool() const { return get() != nullptr; }
  State* operator->() const { return get(); }
  State& operator*() const { return *get(); }

 private:
  std::atomic<State*> state_ = nullptr;
};

}  // namespace obrinda
