#include "components/sysexcept/sysexcept.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "components/cm/component.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/sysexcept/jump_buffers.h"
#include "components/systask/systask.h"
#include "platform/thread.h"

namespace obrinda {
namespace {

constexpr uint32_t kWrapperVersion = 0x03030100;
constexpr uint16_t kEventParameterId = 1;
constexpr uint16_t kEventParameterVersion = 2;

constinit ProvidedEvent g_event(kEventException, ComponentId::kSysExcept);

// Nothing is called while it is held.
constinit std::mutex g_mutex;
// Made for the first handler, which may come before any hook. Guarded by g_mutex.
constinit ComponentState<std::vector<ExceptionHandler>> g_slots;

// Puts `replacement` into the first slot that holds `present`. Needs g_mutex.
bool ReplaceInSlot(ExceptionHandler present, ExceptionHandler replacement) {
  if (!g_slots) return false;
  const auto slot = std::ranges::find(*g_slots, present);
  if (slot == g_slots->end()) return false;
  *slot = replacement;
  return true;
}

// Empty beyond the last slot.
std::optional<ExceptionHandler> HandlerInSlot(size_t index) {
  const platform::ShelteredGuard guard(g_mutex);
  if (!g_slots || index >= g_slots->size()) return std::nullopt;
  return (*g_slots)[index];
}

void FreeSlots() {
  const platform::ShelteredGuard guard(g_mutex);
  g_slots.Destroy();
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  switch (hook) {
    case CH_INIT_SYSTEM:
      jump_buffers::Open();
      break;
    case CH_INIT2:
      g_event.Create();
      break;
    case CH_EXIT2:
      g_event.Delete();
      jump_buffers::Close();
      break;
    case CH_EXIT_FINAL:
      FreeSlots();
      break;
    default:
      break;
  }
  return ERR_OK;
}

ResultCode PushProgramHandler(void* handler) {
  return SysExceptEnableSEH2(handler, kHandlerInControllerProgram);
}

ResultCode PopProgramHandler(void* handler) {
  return SysExceptDisableSEH2(handler, kHandlerInControllerProgram);
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysExceptEnableSEH>("sysexceptenableseh", 0x41742724, kWrapperVersion),
    Wrapper<SysExceptDisableSEH>("sysexceptdisableseh", 0x8c7b1a37, kWrapperVersion),
    Wrapper<PushProgramHandler>("sysexceptenableseh2", 0x01339605, kWrapperVersion),
    Wrapper<PopProgramHandler>("sysexceptdisableseh2", 0xd0cc2af2, kWrapperVersion),
    OBRINDA_FUNCTION(SysExceptRegisterInterface),
    OBRINDA_FUNCTION(SysExceptUnregisterInterface),
    OBRINDA_FUNCTION(SysExceptGenerateException),
    OBRINDA_FUNCTION(SysExceptGenerateException2),
    OBRINDA_FUNCTION(SysExceptMapException),
    OBRINDA_FUNCTION(SysExceptConvertToString),
    OBRINDA_FUNCTION(SysExceptRegisterJmpBuf),
    OBRINDA_FUNCTION(SysExceptUnregisterJmpBuf),
    OBRINDA_FUNCTION(SysExceptGetCurrentJmpBuf),
    OBRINDA_FUNCTION(SysExceptCatch),
    OBRINDA_FUNCTION(SysExceptEnableSEH),
    OBRINDA_FUNCTION(SysExceptDisableSEH),
    OBRINDA_FUNCTION(SysExceptEnableSEH2),
    OBRINDA_FUNCTION(SysExceptDisableSEH2),
};
constexpr Component kSysExcept{.id = ComponentId::kSysExcept, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode SysExcept__Entry(ComponentInitRecord* record) {
  return Attach<kSysExcept>(record);
}

ResultCode SysExceptRegisterInterface(ExceptionHandler handler) {
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    const platform::ShelteredGuard guard(g_mutex);
    if (!g_slots) g_slots.Create();
    if (!ReplaceInSlot(nullptr, handler)) g_slots->push_back(handler);
    return ERR_OK;
  });
}

ResultCode SysExceptUnregisterInterface(ExceptionHandler handler) {
  const platform::ShelteredGuard guard(g_mutex);
  return ReplaceInSlot(handler, nullptr) ? ERR_OK : ERR_FAILED;
}

ResultCode SysExceptGenerateException(Handle os_handle, uint32_t code, int32_t map,
                                      ExceptionContext context) {
  if (os_handle == kInvalidHandle) os_handle = SysTaskGetOSHandle(CurrentTask());
  if (map != 0) code = SysExceptMapException(code);

  ExceptionEventParameter parameter{os_handle, code, context};
  g_event.Post(kEventParameterId, kEventParameterVersion, &parameter);
  if (jump_buffers::Store({os_handle, code, context})) return ERR_EXCEPTION_HANDLED;

  ResultCode result = ERR_OK;
  for (size_t slot = 0; const auto handler = HandlerInSlot(slot); ++slot) {
    if (*handler != nullptr && (*handler)(os_handle, code, context) == ERR_EXCEPTION_HANDLED) {
      result = ERR_EXCEPTION_HANDLED;
    }
  }
  return result;
}

ResultCode SysExceptGenerateException2(Handle os_handle, uint32_t code, int32_t map,
                                       ExceptionContext context, int32_t suspend) {
  const ResultCode result = SysExceptGenerateException(os_handle, code, map, context);
  if (result == ERR_EXCEPTION_HANDLED && suspend == 0) return result;

  const Handle task = SysTaskGetByOSHandle(os_handle);
  if (task == nullptr || IsSuspended(task)) return ERR_OK;
  SysTaskSuspend(task);
  return ERR_EXCEPTION_HANDLED;
}

}  // namespace obrinda
