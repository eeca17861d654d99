// The component manager as the other components see it: hooks, lookup by name, classes, instances
// and component names. Any thread.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// ERR_PENDING when any component answered it; ERR_FAILED while there is no component list. No lock
// of the manager's is in a hook's way, so it may call any function of the manager.
ResultCode CMCallHook(uint32_t hook, Word first, Word second, int32_t reverse);

// There is no table of names: a lookup runs the export routines, and these two compare each
// registration with the name that the calling thread is looking for. Both always answer ERR_OK.
ResultCode CMRegisterAPI(const char* name, ApiFunction function, int32_t iec, uint32_t signature);
ResultCode CMRegisterAPI2(const char* name, ApiFunction function, int32_t iec, uint32_t signature,
                          uint32_t version);
// CMGetAPI2, but a signature or version that does not match is replaced with the registered one.
// Each of the three pointers may be null.
ResultCode CMGetAPI3(const char* name, ApiFunction* function, int32_t import_options,
                     uint32_t* signature, uint32_t* version);
// Has nothing to release.
ResultCode CMReleaseAPI(ApiFunction function);

// The invalid handle once 100 classes are registered. A known class passes to the new component.
Handle CMRegisterClass(uint32_t component_id, uint32_t class_id);
// Null, with the result untouched, when no component offers the class.
InstanceBase* CMCreateInstance(uint32_t class_id, ResultCode* result);
// Both leave the instance registered.
ResultCode CMDeleteInstance(InstanceBase* instance);
ResultCode CMDeleteInstance2(uint32_t class_id, InstanceBase* instance);

// Both tell every component, with CH_INSTANCE_REGISTERED and CH_INSTANCE_UNREGISTERED.
ResultCode CMRegisterInstance(uint32_t class_id, uint32_t instance_id, InstanceBase* instance);
ResultCode CMUnregisterInstance(InstanceBase* instance);
InstanceBase* CMGetInstance(uint32_t class_id, uint32_t instance_id, ResultCode* result);
// Appends a used block to the pool for each instance that offers the interface, newest first. It
// holds the interface pointer, whose reference is the caller's. ERR_FAILED marks the list's end.
ResultCode CMGetInstanceList(uint32_t interface_id, Handle pool);

// Takes no lock that is held while a component runs, so it may be called under any lock.
ResultCode CMGetCmpName(ComponentId id, char* buffer, int32_t size);

}  // namespace obrinda
