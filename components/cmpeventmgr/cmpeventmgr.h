// Events that one component posts and any other listens to. Callbacks run on the posting thread,
// newest first, and those of one event for one post at a time. They may call any function here.
// Any thread, at any time: a handle that is not, or no longer, an event's gives ERR_PARAMETER.
//
// A callback runs inside every lock that the posting thread holds, so what else it may call
// depends on the event; its provider's header says where it is posted. Some come under the
// library's own locks: the log's (kEventLogAdd of CmpLog, for every entry), those of SysTask and
// the exception of SysExcept. Their callbacks may call no function of ours that takes a lock, those
// of CVelmor, the router and the gateway client included, and must not wait for another thread.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// For listeners: stands for every class or every number in that half of an event id.
inline constexpr uint16_t kEventWildcard = 0xFFFF;
inline constexpr ComponentId kAnyProvider{0xFFFFFFFF};
inline constexpr int32_t kNoCallbackLimit = -1;

// The manager's own events, each with an EventSubject; that of the cyclic one is all zero. Each
// comes on the thread that creates, deletes, opens or closes the event, which for the library's
// own events is the one that starts or stops the runtime, under the lock of the start. The cyclic
// one comes with each cycle of the idle task, which also serves the network: its callbacks must
// not block.
inline constexpr uint32_t kEventCreated = 0x10001;
inline constexpr uint32_t kEventDeleted = 0x10002;
inline constexpr uint32_t kEventOpened = 0x10003;
inline constexpr uint32_t kEventClosed = 0x10004;
inline constexpr uint32_t kEventCyclic = 0x10005;

struct EventSubject {
  uint32_t event_id;
  ComponentId provider;
};

struct EventParameter {
  uint32_t event_id;  // The class in the high half, the number in the low one.
  ComponentId provider;
  uint16_t parameter_id;
  uint16_t version;
  void* parameter;  // The event's own record.
  Word user;        // What the callback was registered with.
};

using EventFunction = void (*)(EventParameter* parameter);

// The record of kInterfaceEventCallback.
struct EventCallbackInterface {
  InstanceBase* base;
  void (*OnEvent)(Handle instance_word, EventParameter* parameter);
};

Handle EventCreate(uint32_t event_id, ComponentId provider, ResultCode* result);
Handle EventCreate2(uint32_t event_id, ComponentId provider, int32_t max_callbacks,
                    ResultCode* result);
// Both wait for the callbacks that other threads are in, as unregistering does.
ResultCode EventDelete(Handle event);
ResultCode EventDeleteAll();

// With a wildcard or kAnyProvider the event need not exist: the handle then hears every post whose
// id matches, whoever provides it.
Handle EventOpen(uint32_t event_id, ComponentId provider, ResultCode* result);
// Frees nothing, and leaves the callbacks registered.
ResultCode EventClose(Handle event);

uint16_t EventGetEvent(uint32_t event_id);
uint16_t EventGetClass(uint32_t event_id);

// `iec` marks what belongs to a controller program. Such a function is given as the address of the
// word that holds its code address.
ResultCode EventRegisterCallback(Handle event, EventCallbackInterface* interface);
ResultCode EventRegisterCallback2(Handle event, EventCallbackInterface* interface, Word user);
ResultCode EventRegisterCallback3(Handle event, EventCallbackInterface* interface, int32_t iec,
                                  Word user);
ResultCode EventRegisterCallbackFunction(Handle event, EventFunction function, int32_t iec);
ResultCode EventRegisterCallbackFunction2(Handle event, EventFunction function, int32_t iec,
                                          Word user);
// Both wait while another thread is in the event's callbacks, so hold no lock that those take.
ResultCode EventUnregisterCallback(Handle event, EventCallbackInterface* interface);
ResultCode EventUnregisterCallbackFunction(Handle event, EventFunction function);
int32_t EventRegisteredCallbacks(Handle event, ResultCode* result);

// A post that nobody listens to takes only leaf locks and allocates nothing.
ResultCode EventPost(Handle event, EventParameter* parameter);
ResultCode EventPost2(Handle event, uint16_t parameter_id, uint16_t version, void* parameter);
ResultCode EventPostByEvent(uint32_t event_id, ComponentId provider, EventParameter* parameter);

}  // namespace obrinda
