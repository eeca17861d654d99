// Events that one component posts and any other listens to. Callbacks run on the posting thread.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

struct EventParameter {
  uint32_t event_id;  // The class in the high half, the number in the low one.
  ComponentId provider;
  uint16_t parameter_id;
  uint16_t version;
  void* parameter;  // The event's own record.
  Word user;        // What the callback was registered with.
};

using EventFunction = void (*)(EventParameter* parameter);

Handle EventCreate(uint32_t event_id, ComponentId provider, ResultCode* result);
ResultCode EventDelete(Handle event);
Handle EventOpen(uint32_t event_id, ComponentId provider, ResultCode* result);
ResultCode EventRegisterCallbackFunction(Handle event, EventFunction function, int32_t iec);
ResultCode EventUnregisterCallbackFunction(Handle event, EventFunction function);
ResultCode EventPost2(Handle event, uint16_t parameter_id, uint16_t version, void* parameter);

}  // namespace obrinda
