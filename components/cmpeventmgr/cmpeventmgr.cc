#include "components/cmpeventmgr/cmpeventmgr.h"

#include "components/cm/component.h"
#include "components/cmpeventmgr/event_record.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/cmpeventmgr/shared_list.h"

namespace obrinda {
namespace {

using events::Callback;
using events::EventRecord;

constexpr uint16_t kOwnParameterId = 1;
constexpr uint16_t kOwnVersion = 1;

constinit events::SharedList<EventRecord> g_created;
constinit events::SharedList<EventRecord> g_opened;

constinit ProvidedEvent g_on_create(kEventCreated, ComponentId::kCmpEventMgr);
constinit ProvidedEvent g_on_delete(kEventDeleted, ComponentId::kCmpEventMgr);
constinit ProvidedEvent g_on_open(kEventOpened, ComponentId::kCmpEventMgr);
constinit ProvidedEvent g_on_close(kEventClosed, ComponentId::kCmpEventMgr);
constinit ProvidedEvent g_on_cycle(kEventCyclic, ComponentId::kCmpEventMgr);
constexpr ProvidedEvent* kOwnEvents[] = {&g_on_create, &g_on_delete, &g_on_open, &g_on_close,
                                         &g_on_cycle};

void Announce(const ProvidedEvent& event, EventSubject subject) {
  event.Post(kOwnParameterId, kOwnVersion, &subject);
}

auto HasHandle(Handle event) {
  return [event](const EventRecord& record) { return &record == event; };
}

// For an opened record the provider is the one that was asked for.
auto IsNamed(uint32_t event_id, ComponentId provider) {
  return [=](const EventRecord& record) {
    const EventSubject subject = record.subject();
    return subject.event_id == event_id &&
           record.opened_for().value_or(subject.provider) == provider;
  };
}

std::shared_ptr<EventRecord> RecordOf(Handle event) {
  if (auto created = g_created.Find(HasHandle(event))) return created;
  return g_opened.Find(HasHandle(event));
}

bool IsPattern(uint32_t event_id, ComponentId provider) {
  return provider == kAnyProvider || EventGetEvent(event_id) == kEventWildcard ||
         EventGetClass(event_id) == kEventWildcard;
}

ResultCode Register(Handle event, Callback callback) {
  const auto record = RecordOf(event);
  if (record == nullptr) return ERR_PARAMETER;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] { return record->Register(std::move(callback)); });
}

ResultCode Unregister(Handle event, const Callback& callback) {
  const auto record = RecordOf(event);
  return record != nullptr ? record->Unregister(callback) : ERR_PARAMETER;
}

ResultCode Post(EventRecord& event, EventParameter* parameter) {
  if (parameter == nullptr) return ERR_PARAMETER;
  const auto hears = [id = parameter->event_id](const EventRecord& record) {
    return record.Hears(id);
  };
  return CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode {
    if (hears(event)) event.Deliver(*parameter);
    for (const auto& listener : g_opened.FindAll(hears)) {
      // A post to an opened record has reached it already.
      if (listener.get() != &event) listener->Deliver(*parameter);
    }
    return ERR_OK;
  });
}

ResultCode RegisterIecFunction2(Handle event, EventFunction function, Word user) {
  return EventRegisterCallbackFunction2(event, function, /*iec=*/1, user);
}

ResultCode RegisterIecFunction(Handle event, EventFunction function) {
  return RegisterIecFunction2(event, function, 0);
}

// Answers the interface with which the program unregisters again, or null.
EventCallbackInterface* RegisterFunctionBlock2(Handle event, events::FunctionBlockInterface* target,
                                               Word user, ResultCode* result) {
  if (target == nullptr || target->methods == nullptr) {
    return Answer(nullptr, result, ERR_PARAMETER);
  }
  const auto adapter = events::CreateIecAdapter();
  if (adapter == nullptr) return Answer(nullptr, result, ERR_NO_MEMORY);
  adapter->Bind(*target);
  const ResultCode registered = EventRegisterCallback3(event, &adapter->callback, /*iec=*/1, user);
  if (registered == ERR_OK) return Answer(&adapter->callback, result, ERR_OK);
  events::DeleteIecAdapter(adapter.get());
  return Answer(nullptr, result, registered);
}

EventCallbackInterface* RegisterFunctionBlock(Handle event, events::FunctionBlockInterface* target,
                                              ResultCode* result) {
  return RegisterFunctionBlock2(event, target, 0, result);
}

// The record holds the result itself, and no pointer to it.
Word CountCallbacks(Word* record) {
  enum Field : uint8_t { kEvent, kResult, kCount };
  ResultCode result = ERR_OK;
  record[kCount] = EventRegisteredCallbacks(reinterpret_cast<Handle>(record[kEvent]), &result);
  record[kResult] = result;
  return record[kCount];
}

InstanceBase* CreateInstance(uint32_t class_id, ResultCode* result) {
  if (class_id != kClassIecEventAdapter) return nullptr;
  const auto adapter = events::CreateIecAdapter();
  return Answer(adapter.get(), result, adapter != nullptr ? ERR_OK : ERR_NO_MEMORY);
}

ResultCode DeleteInstance(InstanceBase* instance) {
  return events::DeleteIecAdapter(instance) ? ERR_OK : ERR_PARAMETER;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  switch (hook) {
    case CH_INIT:
      for (ProvidedEvent* event : kOwnEvents) event->Create();
      break;
    case CH_EXIT:
    case CH_EXIT_FINAL:  // For what was created or opened since.
      for (ProvidedEvent* event : kOwnEvents) event->Delete();
      EventDeleteAll();
      events::DeleteAllIecAdapters();
      break;
    default:
      break;
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<EventCreate>("eventcreate"),
    Wrapper<EventCreate2>("eventcreate2"),
    Wrapper<EventDelete>("eventdelete"),
    Wrapper<EventOpen>("eventopen"),
    Wrapper<EventClose>("eventclose"),
    Wrapper<EventGetEvent>("eventgetevent"),
    Wrapper<EventGetClass>("eventgetclass"),
    Wrapper<EventUnregisterCallback>("eventunregistercallback"),
    Wrapper<EventUnregisterCallbackFunction>("eventunregistercallbackfunction"),
    Wrapper<EventPost>("eventpost"),
    Wrapper<EventPostByEvent>("eventpostbyevent"),
    Wrapper<RegisterIecFunction>("eventregistercallbackfunction"),
    Wrapper<RegisterIecFunction2>("eventregistercallbackfunction2"),
    RawWrapper<CountCallbacks>("eventregisteredcallbacks"),
    Wrapper<RegisterFunctionBlock>("eventregistercallback"),
    Wrapper<RegisterFunctionBlock2>("eventregistercallback2"),
    OBRINDA_FUNCTION(EventCreate),
    OBRINDA_FUNCTION(EventCreate2),
    OBRINDA_FUNCTION(EventDelete),
    OBRINDA_FUNCTION(EventDeleteAll),
    OBRINDA_FUNCTION(EventOpen),
    OBRINDA_FUNCTION(EventClose),
    OBRINDA_FUNCTION(EventGetEvent),
    OBRINDA_FUNCTION(EventGetClass),
    OBRINDA_FUNCTION(EventRegisterCallback),
    OBRINDA_FUNCTION(EventRegisterCallback2),
    OBRINDA_FUNCTION(EventRegisterCallback3),
    OBRINDA_FUNCTION(EventUnregisterCallback),
    OBRINDA_FUNCTION(EventRegisterCallbackFunction),
    OBRINDA_FUNCTION(EventRegisterCallbackFunction2),
    OBRINDA_FUNCTION(EventUnregisterCallbackFunction),
    OBRINDA_FUNCTION(EventRegisteredCallbacks),
    OBRINDA_FUNCTION(EventPost),
    OBRINDA_FUNCTION(EventPost2),
    OBRINDA_FUNCTION(EventPostByEvent),
};
constexpr Component kCmpEventMgr{.id = ComponentId::kCmpEventMgr,
                                 .api = kApi,
                                 .hook = OnHook,
                                 // A post that nobody hears is not worth its lookups.
                                 .cycle =
                                     [] {
                                       if (events::AnyCallbacks()) Announce(g_on_cycle, {});
                                     },
                                 .class_id = kClassEventManager,
                                 .create_instance = CreateInstance,
                                 .delete_instance = DeleteInstance};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpEventMgr__Entry(ComponentInitRecord* record) {
  return Attach<kCmpEventMgr>(record);
}

Handle EventCreate(uint32_t event_id, ComponentId provider, ResultCode* result) {
  return EventCreate2(event_id, provider, kNoCallbackLimit, result);
}

Handle EventCreate2(uint32_t event_id, ComponentId provider, int32_t max_callbacks,
                    ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    const EventSubject subject{event_id, provider};
    const auto event = std::make_shared<EventRecord>(subject, max_callbacks, std::nullopt);
    if (g_created.FindOrAdd(IsNamed(event_id, provider), event) != event) {
      return Answer(kInvalidHandle, result, ERR_DUPLICATE);
    }
    Announce(g_on_create, subject);
    return Answer(event.get(), result, ERR_OK);
  });
}

ResultCode EventDelete(Handle event) {
  const auto record = RecordOf(event);
  if (record == nullptr) return ERR_PARAMETER;
  Announce(g_on_delete, record->subject());
  (record->opened_for() ? g_opened : g_created).Remove(HasHandle(event));
  record->Retire();
  return ERR_OK;
}

ResultCode EventDeleteAll() {
  for (auto* list : {&g_created, &g_opened}) {
    while (const auto newest = list->Find([](const EventRecord&) { return true; })) {
      EventDelete(newest.get());
    }
  }
  return ERR_OK;
}

Handle EventOpen(uint32_t event_id, ComponentId provider, ResultCode* result) {
  Announce(g_on_open, {event_id, provider});
  if (const auto event = g_created.Find(IsNamed(event_id, provider))) {
    return Answer(event.get(), result, ERR_OK);
  }
  if (!IsPattern(event_id, provider)) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    const auto fresh = std::make_shared<EventRecord>(EventSubject{event_id, kAnyProvider},
                                                     kNoCallbackLimit, provider);
    return Answer(g_opened.FindOrAdd(IsNamed(event_id, provider), fresh).get(), result, ERR_OK);
  });
}

ResultCode EventClose(Handle event) {
  const auto record = RecordOf(event);
  if (record == nullptr) return ERR_PARAMETER;
  Announce(g_on_close, record->subject());
  return ERR_OK;
}

uint16_t EventGetEvent(uint32_t event_id) { return static_cast<uint16_t>(event_id); }

uint16_t EventGetClass(uint32_t event_id) { return static_cast<uint16_t>(event_id >> 16); }

ResultCode EventRegisterCallback(Handle event, EventCallbackInterface* interface) {
  return EventRegisterCallback2(event, interface, 0);
}

ResultCode EventRegisterCallback2(Handle event, EventCallbackInterface* interface, Word user) {
  return EventRegisterCallback3(event, interface, /*iec=*/0, user);
}

ResultCode EventRegisterCallback3(Handle event, EventCallbackInterface* interface, int32_t iec,
                                  Word user) {
  if (!IsValid(interface) || interface->OnEvent == nullptr) return ERR_PARAMETER;
  return Register(event, {.interface = interface,
                          .user = user,
                          .iec = iec != 0,
                          .adapter = iec != 0 ? events::FindIecAdapter(interface) : nullptr});
}

ResultCode EventRegisterCallbackFunction(Handle event, EventFunction function, int32_t iec) {
  return EventRegisterCallbackFunction2(event, function, iec, 0);
}

ResultCode EventRegisterCallbackFunction2(Handle event, EventFunction function, int32_t iec,
                                          Word user) {
  if (function == nullptr) return ERR_PARAMETER;
  return Register(event, {.function = function, .user = user, .iec = iec != 0});
}

ResultCode EventUnregisterCallback(Handle event, EventCallbackInterface* interface) {
  return Unregister(event, {.interface = interface});
}

ResultCode EventUnregisterCallbackFunction(Handle event, EventFunction function) {
  return Unregister(event, {.function = function});
}

int32_t EventRegisteredCallbacks(Handle event, ResultCode* result) {
  const auto record = RecordOf(event);
  if (record == nullptr) return Answer(0, result, ERR_PARAMETER);
  return Answer(record->callback_count(), result, ERR_OK);
}

ResultCode EventPost(Handle event, EventParameter* parameter) {
  const auto record = RecordOf(event);
  return record != nullptr ? Post(*record, parameter) : ERR_PARAMETER;
}

ResultCode EventPost2(Handle event, uint16_t parameter_id, uint16_t version, void* parameter) {
  const auto record = RecordOf(event);
  if (record == nullptr) return ERR_PARAMETER;
  const auto [event_id, provider] = record->subject();
  EventParameter posted{event_id, provider, parameter_id, version, parameter};
  return Post(*record, &posted);
}

ResultCode EventPostByEvent(uint32_t event_id, ComponentId provider, EventParameter* parameter) {
  const auto record = g_created.Find(IsNamed(event_id, provider));
  return record != nullptr ? Post(*record, parameter) : ERR_NO_OBJECT;
}

}  // namespace obrinda
