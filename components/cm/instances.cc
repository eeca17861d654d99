// The classes that components offer, and the list of registered instances.
#include <algorithm>
#include <array>
#include <vector>

#include "components/cm/cm.h"
#include "components/cm/manager.h"
#include "components/cmpmempool/cmpmempool.h"

namespace obrinda {
namespace {

constexpr size_t kMaxClasses = 100;

// The component is found by its id at each use, so an entry outlives an unloaded one harmlessly.
struct ClassTableEntry {
  uint32_t class_id;
  ComponentId component;
};

struct InstanceEntry {
  uint32_t class_id;
  uint32_t instance_id;
  InstanceBase* instance;
};

// Keeps instances from being unregistered or deleted by another thread. Components are called
// under it.
constinit platform::Lock g_removal_lock;

// Guards the three below. Nothing is taken under it.
constinit std::mutex g_mutex;
constinit std::array<ClassTableEntry, kMaxClasses> g_classes{};
constinit size_t g_class_count = 0;
constinit ComponentState<std::vector<InstanceEntry>> g_instances;  // Newest first.

// The caller holds g_mutex.
ClassTableEntry* FindClass(uint32_t class_id) {
  const std::span classes(g_classes.data(), g_class_count);
  const auto found = std::ranges::find(classes, class_id, &ClassTableEntry::class_id);
  return found != classes.end() ? &*found : nullptr;
}

// Empty for an unknown class; null when its component is not in the list.
std::optional<cm::RecordPtr> ComponentOfClass(uint32_t class_id) {
  std::unique_lock guard(g_mutex);
  const ClassTableEntry* entry = FindClass(class_id);
  if (entry == nullptr) return std::nullopt;
  const ComponentId id = entry->component;
  guard.unlock();
  return cm::FindComponent(id);
}

ComponentInfo InfoOf(const std::optional<cm::RecordPtr>& component) {
  return component && *component ? (*component)->info() : ComponentInfo{};
}

template <typename Predicate>
std::optional<InstanceEntry> FindInstance(Predicate matches) {
  const std::lock_guard guard(g_mutex);
  if (!g_instances) return std::nullopt;
  const auto found = std::ranges::find_if(*g_instances, matches);
  return found != g_instances->end() ? std::optional(*found) : std::nullopt;
}

auto Holds(const InstanceBase* instance) {
  return [instance](const InstanceEntry& entry) { return entry.instance == instance; };
}

std::vector<InstanceEntry> AllInstances() {
  const std::lock_guard guard(g_mutex);
  return g_instances ? *g_instances : std::vector<InstanceEntry>();
}

bool AppendToPool(Handle pool, void* pointer) {
  void* block = MemPoolGetBlock2(pool, 1, "CM", nullptr);
  if (block == nullptr) return false;
  std::memcpy(block, &pointer, sizeof pointer);
  MemPoolAppendUsedBlock(block);
  return true;
}

}  // namespace

void cm::ClearClassTable() {
  const std::lock_guard guard(g_mutex);
  g_class_count = 0;
}

void cm::OpenInstanceList() {
  const std::lock_guard guard(g_mutex);
  g_instances.Create();
}

void cm::CloseInstanceList() {
  const std::lock_guard guard(g_mutex);
  g_instances.Destroy();
}

Handle CMRegisterClass(uint32_t component_id, uint32_t class_id) {
  const std::lock_guard guard(g_mutex);
  if (g_class_count == kMaxClasses) return kInvalidHandle;
  ClassTableEntry* entry = FindClass(class_id);
  if (entry == nullptr) entry = &g_classes[g_class_count++];
  *entry = {class_id, ComponentId{component_id}};
  return entry;
}

InstanceBase* CMCreateInstance(uint32_t class_id, ResultCode* result) {
  const auto component = ComponentOfClass(class_id);
  const auto create = InfoOf(component).create_instance;
  return create != nullptr ? create(class_id, result) : nullptr;
}

ResultCode CMDeleteInstance(InstanceBase* instance) {
  if (!g_instances) return ERR_FAILED;
  const Guard guard(g_removal_lock);
  const auto entry = FindInstance(Holds(instance));
  if (!entry) return ERR_PARAMETER;
  const auto component = ComponentOfClass(entry->class_id);
  const auto destroy = InfoOf(component).delete_instance;
  return destroy != nullptr ? destroy(instance) : ERR_FAILED;
}

ResultCode CMDeleteInstance2(uint32_t class_id, InstanceBase* instance) {
  const auto component = ComponentOfClass(class_id);
  if (!component) return ERR_PARAMETER;
  const ComponentInfo info = InfoOf(component);
  if (info.create_instance == nullptr || info.delete_instance == nullptr) return ERR_FAILED;
  return info.delete_instance(instance);
}

ResultCode CMRegisterInstance(uint32_t class_id, uint32_t instance_id, InstanceBase* instance) {
  const ResultCode added = CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode {
    const std::lock_guard guard(g_mutex);
    if (!g_instances) return ERR_FAILED;
    if (instance == nullptr) return ERR_PARAMETER;
    g_instances->insert(g_instances->begin(), {class_id, instance_id, instance});
    return ERR_OK;
  });
  if (added != ERR_OK) return added;
  CMCallHook(CH_INSTANCE_REGISTERED, class_id, reinterpret_cast<Word>(instance), false);
  return ERR_OK;
}

ResultCode CMUnregisterInstance(InstanceBase* instance) {
  const Guard removal(g_removal_lock);
  const auto entry = FindInstance(Holds(instance));
  if (!entry) return ERR_FAILED;
  CMCallHook(CH_INSTANCE_UNREGISTERED, entry->class_id, reinterpret_cast<Word>(instance), false);

  // The hooks may have changed the list.
  const std::lock_guard guard(g_mutex);
  if (!g_instances) return ERR_OK;
  const auto found = std::ranges::find_if(*g_instances, Holds(instance));
  if (found != g_instances->end()) g_instances->erase(found);
  return ERR_OK;
}

InstanceBase* CMGetInstance(uint32_t class_id, uint32_t instance_id, ResultCode* result) {
  const auto entry = FindInstance([=](const InstanceEntry& other) {
    return other.class_id == class_id && other.instance_id == instance_id;
  });
  if (!entry) return Answer(nullptr, result, ERR_FAILED);
  return Answer(entry->instance, result, ERR_OK);
}

ResultCode CMGetInstanceList(uint32_t interface_id, Handle pool) {
  return CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode {
    const Guard guard(g_removal_lock);
    for (const InstanceEntry& entry : AllInstances()) {
      InstanceBase* instance = entry.instance;
      ResultCode ignored = ERR_OK;
      void* found = instance->FindInterface(instance, interface_id, &ignored);
      if (found == nullptr || AppendToPool(pool, found)) continue;
      instance->ReleaseReference(instance);
      return ERR_NO_MEMORY;
    }
    return ERR_FAILED;
  });
}

}  // namespace obrinda
