// The component manager as the other components see it: hooks, instances and component names.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// ERR_PENDING when any component answered it; ERR_FAILED while there is no component list.
ResultCode CMCallHook(uint32_t hook, Word first, Word second, int32_t reverse);

InstanceBase* CMCreateInstance(uint32_t class_id, ResultCode* result);
// Both tell every component, with CH_INSTANCE_REGISTERED and CH_INSTANCE_UNREGISTERED.
ResultCode CMRegisterInstance(uint32_t class_id, uint32_t instance_id, InstanceBase* instance);
ResultCode CMUnregisterInstance(InstanceBase* instance);
InstanceBase* CMGetInstance(uint32_t class_id, uint32_t instance_id, ResultCode* result);

// Takes no lock that is held while a component runs, so it may be called under any lock.
ResultCode CMGetCmpName(ComponentId id, char* buffer, int32_t size);

}  // namespace obrinda
