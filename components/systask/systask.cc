#include "components/systask/systask.h"

#include "components/cm/component.h"
#include "components/systask/lifecycle.h"
#include "components/systask/task_control.h"

namespace obrinda {
namespace {

ResultCode OnHook(uint32_t hook, Word, Word) {
  switch (hook) {
    case CH_INIT:
      AdmitForeignTasks();
      return SysExceptRegisterInterface(SysTaskGenerateException);
    case CH_INIT2:
      TaskControl::CreateEvents();
      break;
    case CH_EXIT2:
      TaskControl::DeleteEvents();
      break;
    case CH_EXIT:
      SysExceptUnregisterInterface(SysTaskGenerateException);
      EndForeignTasks();
      break;
    default:
      break;
  }
  return ERR_OK;
}

ResultCode CreateAndResume(const char* name, const TaskFunction* function, void* parameter,
                           uint32_t priority, uint32_t interval_us, uint32_t stack_size,
                           ExceptionHandler handler, Handle* task) {
  ResultCode result = ERR_OK;
  const Handle created = SysTaskCreate(name, function != nullptr ? *function : nullptr, parameter,
                                       priority, interval_us, stack_size, handler, &result);
  if (task != nullptr) *task = created;
  return result == ERR_OK ? SysTaskResume(created) : result;
}

Handle SameHandle(Handle task) { return task; }

constexpr ApiEntry kApi[] = {
    Wrapper<CreateAndResume>("systaskcreate"),
    Wrapper<SysTaskCreate>("systaskcreate2"),
    Wrapper<SysTaskExit>("systaskexit"),
    Wrapper<SysTaskSetExit>("systasksetexit"),
    Wrapper<SysTaskEnd>("systaskend"),
    Wrapper<SysTaskDestroy>("systaskdestroy"),
    Wrapper<SysTaskSuspend>("systasksuspend"),
    Wrapper<SysTaskResume>("systaskresume"),
    Wrapper<SysTaskJoin>("systaskjoin"),
    Wrapper<SysTaskWaitSleep>("systaskwaitsleep"),
    Wrapper<SysTaskWaitSleepUs>("systaskwaitsleepus"),
    Wrapper<SysTaskWaitInterval>("systaskwaitinterval"),
    Wrapper<SysTaskSetInterval>("systasksetinterval"),
    Wrapper<SysTaskGetInterval>("systaskgetinterval"),
    Wrapper<SysTaskSetPriority>("systasksetpriority"),
    Wrapper<SysTaskGetPriority>("systaskgetpriority"),
    Wrapper<SysTaskGetOSPriority>("systaskgetospriority"),
    Wrapper<SysTaskGetInfo>("systaskgetinfo"),
    Wrapper<SysTaskGetCurrent>("systaskgetcurrent"),
    Wrapper<SysTaskGetCurrentOSHandle>("systaskgetcurrentoshandle"),
    Wrapper<SysTaskGetOSHandle>("systaskgetoshandle"),
    Wrapper<SysTaskEnter>("systaskenter"),
    Wrapper<SysTaskLeave>("systaskleave"),
    Wrapper<SysTaskGetContext>("systaskgetcontext"),
    Wrapper<SysTaskGenerateException>("systaskgenerateexception"),
    Wrapper<SysTaskCheckStack>("systaskcheckstack"),
    Wrapper<SameHandle>("systaskgettaskhandle"),
    OBRINDA_FUNCTION(SysTaskCreate),
    OBRINDA_FUNCTION(SysTaskResume),
    OBRINDA_FUNCTION(SysTaskSuspend),
    OBRINDA_FUNCTION(SysTaskSetExit),
    OBRINDA_FUNCTION(SysTaskExit),
    OBRINDA_FUNCTION(SysTaskDestroy),
    OBRINDA_FUNCTION(SysTaskEnd),
    OBRINDA_FUNCTION(SysTaskJoin),
    OBRINDA_FUNCTION(SysTaskWaitSleep),
    OBRINDA_FUNCTION(SysTaskWaitSleepUs),
    OBRINDA_FUNCTION(SysTaskWaitInterval),
    OBRINDA_FUNCTION(SysTaskEnter),
    OBRINDA_FUNCTION(SysTaskLeave),
    OBRINDA_FUNCTION(SysTaskSetPriority),
    OBRINDA_FUNCTION(SysTaskGetPriority),
    OBRINDA_FUNCTION(SysTaskGetOSPriority),
    OBRINDA_FUNCTION(SysTaskGetConfiguredPriority),
    OBRINDA_FUNCTION(SysTaskGetInfo),
    OBRINDA_FUNCTION(SysTaskGetCurrent),
    OBRINDA_FUNCTION(SysTaskGetCurrentOSHandle),
    OBRINDA_FUNCTION(SysTaskGetOSHandle),
    OBRINDA_FUNCTION(SysTaskGetByOSHandle),
    OBRINDA_FUNCTION(SysTaskGetInterval),
    OBRINDA_FUNCTION(SysTaskSetInterval),
    OBRINDA_FUNCTION(SysTaskGetContext),
    OBRINDA_FUNCTION(SysTaskGenerateException),
    OBRINDA_FUNCTION(SysTaskCheckStack),
};
constexpr Component kSysTask{.id = ComponentId::kSysTask, .api = kApi, .hook = OnHook};

// For the operations that can't fail once the task is found.
template <typename Action>
ResultCode WithTask(Handle task, Action action) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  action(*control);
  return ERR_OK;
}

}  // namespace

extern "C" OBRINDA_API ResultCode SysTask__Entry(ComponentInitRecord* record) {
  return Attach<kSysTask>(record);
}

ResultCode SysTaskResume(Handle task) {
  return WithTask(task, [](TaskControl& control) { control.Resume(); });
}

ResultCode SysTaskSuspend(Handle task) {
  const auto control = TaskControl::Find(task);
  if (!control) return ERR_PARAMETER;
  const ResultCode result = control->Suspend();
  // A task that suspended itself may have been terminated meanwhile.
  platform::Thread::Checkpoint();
  return result;
}

ResultCode SysTaskSetExit(Handle task) {
  return WithTask(task, [](TaskControl& control) { control.RequestExit(); });
}

ResultCode SysTaskEnter(Handle task) {
  return WithTask(task, [](TaskControl& control) { control.Set(kTaskInBody); });
}

ResultCode SysTaskLeave(Handle task) {
  return WithTask(task, [](TaskControl& control) { control.Clear(kTaskInBody); });
}

ResultCode SysTaskSetPriority(Handle task, uint32_t priority) {
  const auto control = TaskControl::Find(task);
  return control ? control->SetPriority(priority) : ERR_PARAMETER;
}

ResultCode SysTaskGetPriority(Handle task, uint32_t* priority) {
  if (priority == nullptr) return ERR_PARAMETER;
  return WithTask(task, [&](TaskControl& control) { *priority = control.record().priority; });
}

ResultCode SysTaskGetOSPriority(Handle task, uint32_t* priority) {
  if (priority == nullptr) return ERR_PARAMETER;
  return WithTask(task, [&](TaskControl& control) { *priority = control.record().os_priority; });
}

ResultCode SysTaskGetInfo(Handle task, TaskRecord** record) {
  if (record == nullptr) return ERR_PARAMETER;
  return WithTask(task, [&](TaskControl& control) { *record = &control.record(); });
}

ResultCode SysTaskGetCurrent(Handle* task) {
  if (task == nullptr) return ERR_PARAMETER;
  *task = CurrentTask();
  return IsValid(*task) ? ERR_OK : ERR_FAILED;
}

ResultCode SysTaskGetCurrentOSHandle(Handle* os_handle) {
  if (os_handle == nullptr) return ERR_PARAMETER;
  const auto control = TaskControl::FindCurrent();
  if (!control) return ERR_FAILED;
  *os_handle = control->record().os_handle;
  return ERR_OK;
}

Handle SysTaskGetOSHandle(Handle task) {
  if (task == kInvalidHandle) return reinterpret_cast<Handle>(Word{ERR_PARAMETER});
  const auto control = TaskControl::Find(task);
  return control ? control->record().os_handle.load() : nullptr;
}

Handle SysTaskGetByOSHandle(Handle os_handle) {
  const auto control = TaskControl::FindByOSHandle(os_handle);
  return control ? control->handle() : nullptr;
}

ResultCode SysTaskGetContext(Handle task, ExceptionContext* context) {
  const auto control = TaskControl::Find(task);
  if (!control || context == nullptr) return ERR_PARAMETER;
  const std::optional<ExceptionContext> read = control->thread().Context();
  if (!read) return ERR_FAILED;
  *context = *read;
  return ERR_OK;
}

ResultCode SysTaskCheckStack(Handle) { return ERR_NOT_IMPLEMENTED; }

ResultCode SysTaskGenerateException(Handle handle, uint32_t code, ExceptionContext context) {
  auto control =
      handle == kInvalidHandle ? TaskControl::FindCurrent() : TaskControl::FindByOSHandle(handle);
  if (!control) control = TaskControl::Find(handle);
  if (!control) return ERR_PARAMETER;
  control->NoteException(context);
  const ExceptionHandler handler = control->record().exception_handler;
  return handler != nullptr ? handler(control->handle(), code, context) : ERR_FAILED;
}

Handle CurrentTask() {
  const auto control = TaskControl::FindCurrent();
  return control ? control->handle() : kInvalidHandle;
}

bool IsSuspended(Handle task) {
  const auto control = TaskControl::Find(task);
  return control && control->Has(kTaskSuspended);
}

}  // namespace obrinda
