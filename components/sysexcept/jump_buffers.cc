#include "components/sysexcept/jump_buffers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "components/cm/component.h"
#include "components/syscpuhandling/syscpuhandling.h"
#include "components/systask/systask.h"
#include "platform/thread.h"

namespace obrinda {
namespace {

constexpr size_t kMaxStackedHandlers = 5;

struct StackedHandler {
  void* function;
  int32_t kind;
};

struct JmpBufRecord {
  void Enable() {
    enabled = true;
    ++enable_count;
  }
  // One call too many must not leave a debt that keeps the next Enable in force for good.
  void Disable() {
    if (enable_count > 0) --enable_count;
    if (enable_count == 0) enabled = false;
  }

  void* buffer;
  Handle owner;
  ExceptionEventParameter last;
  std::array<StackedHandler, kMaxStackedHandlers> handlers;
  size_t handler_count;
  bool enabled;
  uint32_t enable_count;
};

// What a controller program's handler is called with.
struct HandlerBlock {
  Handle owner;
  Word code;
  ExceptionContext context;
  Word result;
};
static_assert(sizeof(HandlerBlock) == 6 * sizeof(Word));

// Nothing is called while it is held.
constinit std::mutex g_records_mutex;
constinit ComponentState<std::vector<JmpBufRecord>>
    g_records;  // Newest first; guarded by g_records_mutex.

// Needs g_records_mutex.
JmpBufRecord* Find(void* JmpBufRecord::*field, void* value) {
  if (!g_records) return nullptr;
  const auto found = std::ranges::find(*g_records, value, field);
  return found != g_records->end() ? &*found : nullptr;
}

// What the action answers for the calling task's record, or `without` when there is none.
template <typename Result, typename Action>
Result WithOwnRecord(Result without, Action action) {
  const Handle task = CurrentTask();
  const platform::ShelteredGuard guard(g_records_mutex);
  JmpBufRecord* record = Find(&JmpBufRecord::owner, task);
  return record != nullptr ? action(*record) : without;
}

std::optional<JmpBufRecord> CopyOfRecord(void* buffer) {
  const platform::ShelteredGuard guard(g_records_mutex);
  const JmpBufRecord* record = Find(&JmpBufRecord::buffer, buffer);
  return record != nullptr ? std::optional(*record) : std::nullopt;
}

ResultCode CallTopHandler(const JmpBufRecord& record) {
  const auto& [function, kind] = record.handlers[record.handler_count - 1];
  const auto& [os_handle, code, context] = record.last;
  if (function == nullptr) return ERR_OK;
  if (kind == kHandlerInC) {
    return reinterpret_cast<ExceptionHandler>(function)(os_handle, code, context);
  }
  HandlerBlock block{record.owner, code, context, 0};
  SysCpuCallIecFuncWithParams(*static_cast<ApiFunction*>(function), &block, sizeof block);
  return static_cast<ResultCode>(block.result);
}

}  // namespace

void jump_buffers::Open() {
  const platform::ShelteredGuard guard(g_records_mutex);
  g_records.Create();
}

void jump_buffers::Close() {
  const platform::ShelteredGuard guard(g_records_mutex);
  g_records.Destroy();
}

bool jump_buffers::Store(const ExceptionEventParameter& exception) {
  return WithOwnRecord(false, [&](JmpBufRecord& record) {
    if (record.enabled) record.last = exception;
    return record.enabled;
  });
}

void jump_buffers::Disown(Handle task) {
  const platform::ShelteredGuard guard(g_records_mutex);
  while (JmpBufRecord* record = Find(&JmpBufRecord::owner, task)) record->owner = nullptr;
}

ResultCode SysExceptRegisterJmpBuf(void* buffer, int32_t enable) {
  if (buffer == nullptr) return ERR_PARAMETER;
  const JmpBufRecord record{.buffer = buffer,
                            .owner = CurrentTask(),
                            .enabled = enable != 0,
                            .enable_count = static_cast<uint32_t>(enable)};
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    const platform::ShelteredGuard guard(g_records_mutex);
    if (!g_records) return ERR_NO_MEMORY;
    g_records->insert(g_records->begin(), record);
    return ERR_OK;
  });
}

ResultCode SysExceptUnregisterJmpBuf(void* buffer) {
  const platform::ShelteredGuard guard(g_records_mutex);
  if (const JmpBufRecord* record = Find(&JmpBufRecord::buffer, buffer)) {
    g_records->erase(g_records->begin() + (record - g_records->data()));
  }
  return ERR_OK;
}

void* SysExceptGetCurrentJmpBuf() {
  return WithOwnRecord<void*>(
      nullptr, [](const JmpBufRecord& record) { return record.enabled ? record.buffer : nullptr; });
}

ResultCode SysExceptCatch(void* buffer, ResultCode* result, ExceptionContext* context) {
  const std::optional<JmpBufRecord> record = CopyOfRecord(buffer);
  if (!record) return ERR_OK;
  if (context != nullptr) *context = record->last.context;
  if (record->handler_count > 0) SetResult(result, CallTopHandler(*record));
  return ERR_OK;
}

ResultCode SysExceptEnableSEH() {
  return WithOwnRecord(ERR_OK, [](JmpBufRecord& record) {
    record.Enable();
    return ERR_OK;
  });
}

ResultCode SysExceptDisableSEH() {
  return WithOwnRecord(ERR_OK, [](JmpBufRecord& record) {
    record.Disable();
    return ERR_OK;
  });
}

ResultCode SysExceptEnableSEH2(void* handler, int32_t kind) {
  return WithOwnRecord(ERR_FAILED, [&](JmpBufRecord& record) {
    if (record.handler_count == kMaxStackedHandlers) return ERR_NO_MORE_ENTRIES;
    record.handlers[record.handler_count++] = {handler, kind};
    record.Enable();
    return ERR_OK;
  });
}

ResultCode SysExceptDisableSEH2(void*, int32_t) {
  return WithOwnRecord(ERR_OK, [](JmpBufRecord& record) {
    if (record.handler_count > 0) --record.handler_count;
    record.Disable();
    return ERR_OK;
  });
}

}  // namespace obrinda
