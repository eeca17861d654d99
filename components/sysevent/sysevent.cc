#include "components/sysevent/sysevent.h"

#include "components/cm/component.h"
#include "platform/named_sync.h"
#include "platform/sync.h"
#include "support/text.h"

namespace obrinda {
namespace {

// What a handle points to.
class AnyEvent {
 public:
  bool Share(std::string_view name) {
    named_ = platform::NamedEvent::Open(name);
    return named_ != nullptr;
  }

  void Set() { named_ ? named_->Set() : unnamed_.Set(); }
  bool Wait(uint32_t timeout_ms) {
    return named_ ? named_->Wait(timeout_ms) : unnamed_.Wait(timeout_ms);
  }

 private:
  std::unique_ptr<platform::NamedEvent> named_;
  platform::Event unnamed_;
};

AnyEvent* EventOf(Handle event) { return static_cast<AnyEvent*>(event); }

constexpr ApiEntry kApi[] = {
    Wrapper<SysEventCreate>("syseventcreate"),
    Wrapper<SysEventDelete>("syseventdelete"),
    Wrapper<SysEventSet>("syseventset"),
    Wrapper<SysEventWait>("syseventwait"),
    OBRINDA_FUNCTION(SysEventCreate),
    OBRINDA_FUNCTION(SysEventDelete),
    OBRINDA_FUNCTION(SysEventSet),
    OBRINDA_FUNCTION(SysEventWait),
};
constexpr Component kSysEvent{.id = ComponentId::kSysEvent, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysEvent__Entry(ComponentInitRecord* record) {
  return Attach<kSysEvent>(record);
}

Handle SysEventCreate(const char* name, ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    auto event = std::make_unique<AnyEvent>();
    if (!TextOf(name).empty() && !event->Share(name)) {
      return Answer(kInvalidHandle, result, ERR_FAILED);
    }
    return Answer(event.release(), result, ERR_OK);
  });
}

ResultCode SysEventDelete(Handle event) {
  if (!IsValid(event)) return ERR_PARAMETER;
  std::unique_ptr<AnyEvent>(EventOf(event)).reset();
  return ERR_OK;
}

ResultCode SysEventSet(Handle event) {
  if (!IsValid(event)) return ERR_PARAMETER;
  EventOf(event)->Set();
  return ERR_OK;
}

ResultCode SysEventWait(Handle event, uint32_t timeout_ms) {
  if (!IsValid(event)) return ERR_PARAMETER;
  return EventOf(event)->Wait(timeout_ms) ? ERR_OK : ERR_TIMEOUT;
}

}  // namespace obrinda
