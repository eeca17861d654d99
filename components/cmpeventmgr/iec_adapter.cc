/*
 * Carries events into controller programs. An adapter poses as a component instance whose instance
 * word is the address of its own function_block field; OnEvent finds the adapter on the global
 * list by that address and calls the method that Bind noted. An adapter taken off the list is thus
 * no longer found, while a shared pointer keeps it alive for a call already under way.
 */
#include "components/cmpeventmgr/iec_adapter.h"

#include "components/cm/instance.h"
#include "components/cmpeventmgr/shared_list.h"
#include "components/syscpuhandling/syscpuhandling.h"

namespace obrinda::events {
namespace {

constinit SharedList<IecAdapter> g_adapters;

void CallMethod(const IecAdapter& adapter, EventParameter* parameter) {
  if (adapter.method == nullptr) return;
  void* block[] = {adapter.function_block, parameter, nullptr};
  SysCpuCallIecFuncWithParams(*adapter.method, block, sizeof block);
}

void OnEvent(Handle instance_word, EventParameter* parameter) {
  // The word is compared but not followed, since its adapter may be gone by now.
  const auto adapter =
      g_adapters.Find([&](const IecAdapter& a) { return &a.function_block == instance_word; });
  if (adapter != nullptr) CallMethod(*adapter, parameter);
}

}  // namespace

IecAdapter::IecAdapter() : InstanceBase(), callback{this, OnEvent} {
  static_cast<InstanceBase&>(*this) = InstanceHead(this);
  instance_word = &function_block;
}

void* IecAdapter::Interface(uint32_t id) {
  if (id == kInterfaceBase) return base;
  return id == kInterfaceEventCallback ? &callback : nullptr;
}

void IecAdapter::Bind(FunctionBlockInterface& target) {
  // The target lies inside its function block, so its offset leads back to the start: 0x1010 with
  // offset 0x10 gives 0x1000.
  function_block = reinterpret_cast<uint8_t*>(&target) - target.methods->interface_offset;
  method = target.methods->on_event;
}

std::shared_ptr<IecAdapter> CreateIecAdapter() {
  return CatchingExhaustion(nullptr, [] {
    // Matches nothing, so the new adapter is added each time.
    return g_adapters.FindOrAdd([](const IecAdapter&) { return false; },
                                std::make_shared<IecAdapter>());
  });
}

std::shared_ptr<IecAdapter> FindIecAdapter(const EventCallbackInterface* interface) {
  return g_adapters.Find([&](const IecAdapter& adapter) { return &adapter.callback == interface; });
}

bool DeleteIecAdapter(const InstanceBase* instance) {
  return g_adapters.Remove([&](const IecAdapter& adapter) { return &adapter == instance; }) !=
         nullptr;
}

void DeleteAllIecAdapters() {
  while (g_adapters.Remove([](const IecAdapter&) { return true; })) {
  }
}

void CallIecFunction(const ApiFunction* function, EventParameter* parameter) {
  void* block[] = {parameter, nullptr};
  SysCpuCallIecFuncWithParams(*function, block, sizeof block);
}

}  // namespace obrinda::events
