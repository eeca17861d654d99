#include "components/sysint/sysint.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <vector>

#include "components/cm/component.h"
#include "components/cmpsettings/cmpsettings.h"
#include "components/syscpuhandling/syscpuhandling.h"
#include "components/systask/task.h"
#include "platform/interrupt.h"

namespace obrinda {
namespace {

constexpr uint32_t kServicePriority = 5;

struct InterruptHandler {
  const void* given;  // As it was registered, which for a controller program is not the function.
  ApiFunction function;
  uint32_t kind;
  Word parameter;

  void Call() const {
    if (kind == kNativeHandler) reinterpret_cast<void (*)(Word)>(function)(parameter);
    if (kind != kControllerProgramHandler) return;
    Word block[] = {0, parameter};
    SysCpuCallIecFuncWithParams(function, block, sizeof block);
  }
};

class InterruptRecord : Pinned {
 public:
  InterruptRecord(uint32_t number, bool is_hardware_number)
      : number_(number), is_hardware_number_(is_hardware_number) {}
  ~InterruptRecord() { Disable(); }

  bool InHandler() const { return service_.IsCurrent(); }

  ResultCode Enable() {
    if (InHandler()) return ERR_FAILED;
    const Guard guard(control_lock_);
    if (service_.running() && !service_.stopping()) return ERR_OK;
    Disable();
    const auto number = is_hardware_number_ ? platform::SystemInterruptOf(number_) : number_;
    if (!number) return ERR_FAILED;
    line_ = platform::Interrupt::Open(*number);
    if (!line_) return ERR_NOT_INITIALISED;
    return service_.Start({"SysInt", kServicePriority}, [this] { Serve(); });
  }

  ResultCode Disable() {
    service_.RequestStop();
    if (InHandler()) return ERR_OK;
    const Guard guard(control_lock_);
    if (line_) line_->Cancel();
    service_.Stop();
    line_.reset();
    return ERR_OK;
  }

  ResultCode Register(const InterruptHandler& handler) {
    const Guard guard(handlers_lock_);
    handlers_.insert(handlers_.begin(), handler);
    return ERR_OK;
  }

  // Waits for a round that may still call the handler, unless it runs on this very thread.
  ResultCode Unregister(const void* function) {
    LooseGuard guard(handlers_lock_);
    if (handlers_.empty()) return ERR_NO_OBJECT;
    const auto found = std::ranges::find_if(handlers_, [&](const InterruptHandler& handler) {
      return handler.given == function || reinterpret_cast<void*>(handler.function) == function;
    });
    if (found == handlers_.end()) return ERR_FAILED;
    handlers_.erase(found);
    if (InHandler()) return ERR_OK;
    const uint64_t begun = rounds_begun_;
    round_ended_.wait(guard, [&] { return rounds_ended_ >= begun; });
    return ERR_OK;
  }

 private:
  // The handlers run with no lock held, so that they may wait for any thread.
  void Serve() {
    std::vector<InterruptHandler> round;
    while (!service_.stopping() && line_->Wait()) {
      LooseGuard guard(handlers_lock_);
      // A copy, since a handler may change the list.
      round = handlers_;
      ++rounds_begun_;
      guard.unlock();
      for (const InterruptHandler& handler : round) handler.Call();
      guard.lock();
      ++rounds_ended_;
      round_ended_.notify_all();
      guard.unlock();
      // A handler may have disabled it.
      if (!service_.stopping()) line_->Acknowledge();
    }
  }

  const uint32_t number_;
  const bool is_hardware_number_;
  platform::Lock control_lock_;                // Never taken by the service thread.
  std::unique_ptr<platform::Interrupt> line_;  // Changed under control_lock_, with no service.
  // Guards the four below. Nothing is taken under it, and no handler runs with it.
  platform::Lock handlers_lock_;
  std::vector<InterruptHandler> handlers_;
  // Rounds of the service thread, which a removal counts to know that its handler is done.
  uint64_t rounds_begun_ = 0;
  uint64_t rounds_ended_ = 0;
  std::condition_variable_any round_ended_;
  Task service_;
};

using SharedRecord = std::shared_ptr<InterruptRecord>;

struct State {
  std::map<Handle, SharedRecord> records;
  bool hardware_numbers = false;
};

constinit std::mutex g_mutex;             // Only the settings' lock is taken under it.
constinit ComponentState<State> g_state;  // Guarded by g_mutex.

SharedRecord FindRecord(Handle interrupt) {
  const std::lock_guard guard(g_mutex);
  return g_state && g_state->records.contains(interrupt) ? g_state->records[interrupt] : nullptr;
}

template <typename Action>
ResultCode WithRecord(Handle interrupt, Action action) {
  const SharedRecord record = FindRecord(interrupt);
  if (!record) return ERR_PARAMETER;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] { return std::invoke(action, *record); });
}

std::map<Handle, SharedRecord> TakeRecords() {
  const std::lock_guard guard(g_mutex);
  if (!g_state) return {};
  auto records = std::move(g_state->records);
  g_state.Destroy();
  return records;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook != CH_EXIT_TASKS) return ERR_OK;
  for (const auto& [handle, left_open] : TakeRecords()) left_open->Disable();
  return ERR_OK;
}

// An object of a controller program, whose second word names its handler.
struct HandlerInstance {
  Word first;
  const void* function;
};

ResultCode RegisterFunction(Handle interrupt, const void* function, Word parameter) {
  return SysIntRegister(interrupt, kControllerProgramHandler, function, parameter);
}

ResultCode RegisterInstance(Handle interrupt, ComponentId class_id, const HandlerInstance* instance,
                            Word parameter) {
  if (class_id != ComponentId::kSysInt) return ERR_FAILED;
  if (instance == nullptr) return ERR_PARAMETER;
  return RegisterFunction(interrupt, instance->function, parameter);
}

ResultCode UnregisterInstance(Handle interrupt, const HandlerInstance* instance) {
  return instance != nullptr ? SysIntUnregister(interrupt, instance->function) : ERR_PARAMETER;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysIntOpen>("sysintopen"),
    Wrapper<SysIntOpenByName>("sysintopenbyname"),
    Wrapper<SysIntClose>("sysintclose"),
    Wrapper<SysIntEnable>("sysintenable"),
    Wrapper<SysIntDisable>("sysintdisable"),
    Wrapper<RegisterFunction>("sysintregister"),
    Wrapper<SysIntUnregister>("sysintunregister"),
    Wrapper<SysIntEnableAll>("sysintenableall"),
    Wrapper<SysIntDisableAll>("sysintdisableall"),
    Wrapper<SysIntLevel>("sysintlevel"),
    Wrapper<RegisterInstance>("sysintregisterinstance"),
    Wrapper<UnregisterInstance>("sysintunregisterinstance"),
    OBRINDA_FUNCTION(SysIntOpen),
    OBRINDA_FUNCTION(SysIntOpenByName),
    OBRINDA_FUNCTION(SysIntClose),
    OBRINDA_FUNCTION(SysIntEnable),
    OBRINDA_FUNCTION(SysIntDisable),
    OBRINDA_FUNCTION(SysIntRegister),
    OBRINDA_FUNCTION(SysIntUnregister),
    OBRINDA_FUNCTION(SysIntEnableAll),
    OBRINDA_FUNCTION(SysIntDisableAll),
    OBRINDA_FUNCTION(SysIntLevel),
};
constexpr Component kSysInt{.id = ComponentId::kSysInt, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode SysInt__Entry(ComponentInitRecord* record) {
  return Attach<kSysInt>(record);
}

Handle SysIntOpen(uint32_t number, const void*, ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> Handle {
    const std::lock_guard guard(g_mutex);
    if (!g_state) {
      g_state.Create().hardware_numbers =
          IntSetting("SysInt", "WinCE.UseIRQSysIntrMapping", 0) != 0;
    }
    const auto record = std::make_shared<InterruptRecord>(number, g_state->hardware_numbers);
    g_state->records[record.get()] = record;
    return Answer(record.get(), result, ERR_OK);
  });
}

Handle SysIntOpenByName(const char*, ResultCode* result) {
  return Answer(kInvalidHandle, result, ERR_NOT_IMPLEMENTED);
}

ResultCode SysIntClose(Handle interrupt) {
  return WithRecord(interrupt, [&](InterruptRecord& record) -> ResultCode {
    if (record.InHandler()) return ERR_FAILED;
    record.Disable();
    const std::lock_guard guard(g_mutex);
    return g_state && g_state->records.erase(interrupt) != 0 ? ERR_OK : ERR_PARAMETER;
  });
}

ResultCode SysIntEnable(Handle interrupt) {
  return WithRecord(interrupt, &InterruptRecord::Enable);
}

ResultCode SysIntDisable(Handle interrupt) {
  return WithRecord(interrupt, &InterruptRecord::Disable);
}

ResultCode SysIntRegister(Handle interrupt, uint32_t kind, const void* function, Word parameter) {
  if (function == nullptr) return ERR_PARAMETER;
  const auto callee = kind == kControllerProgramHandler
                          ? *static_cast<const ApiFunction*>(function)
                          : reinterpret_cast<ApiFunction>(const_cast<void*>(function));
  if (callee == nullptr) return ERR_PARAMETER;
  return WithRecord(interrupt, [&](InterruptRecord& record) {
    return record.Register({function, callee, kind, parameter});
  });
}

ResultCode SysIntUnregister(Handle interrupt, const void* function) {
  if (function == nullptr) return ERR_PARAMETER;
  return WithRecord(interrupt,
                    [&](InterruptRecord& record) { return record.Unregister(function); });
}

ResultCode SysIntEnableAll(const void*) { return ERR_OK; }

ResultCode SysIntDisableAll(void*) { return ERR_OK; }

ResultCode SysIntLevel(uint32_t*) { return ERR_NOT_IMPLEMENTED; }

}  // namespace obrinda
