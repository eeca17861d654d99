// The head and the reference count that all instances of the built-in classes share.
#pragma once

#include <atomic>

#include "components/cm/types.h"

namespace obrinda {

inline int32_t AddInstanceReference(InstanceBase* instance) {
  return ++std::atomic_ref(instance->reference_count);
}

inline int32_t ReleaseInstanceReference(InstanceBase* instance) {
  return std::atomic_ref(instance->reference_count)--;
}

// An instance is a struct derived from InstanceBase whose members are its interface records. It
// names them in `void* Interface(uint32_t id)`, which answers null for an id that it lacks.
template <typename Instance>
constexpr InstanceBase InstanceHead(Instance* self) {
  const auto find = [](InstanceBase* record, uint32_t id, ResultCode* result) -> void* {
    // The head and every interface record begin alike, and either may be given.
    InstanceBase* head = *reinterpret_cast<InstanceBase**>(record);
    void* found = static_cast<Instance*>(head)->Interface(id);
    if (found == nullptr) return Answer(nullptr, result, ERR_NO_OBJECT);
    AddInstanceReference(head);
    return Answer(found, result, ERR_OK);
  };
  return {self, 0, nullptr, AddInstanceReference, ReleaseInstanceReference, find};
}

// The create and delete functions of a class whose one instance lives as long as the library: every
// create answers that instance, and a delete leaves it be.
template <auto& kInstance, uint32_t kClassId>
InstanceBase* CreateOnlyInstance(uint32_t class_id, ResultCode* result) {
  return class_id == kClassId ? Answer<InstanceBase*>(&kInstance, result, ERR_OK) : nullptr;
}
inline ResultCode KeepOnlyInstance(InstanceBase*) { return ERR_OK; }

}  // namespace obrinda
