// Reading and writing variables on the caller's thread.
#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

void ClearOutputs(VarValue*** values, uint32_t* count) {
  if (values != nullptr) *values = nullptr;
  if (count != nullptr) *count = 0;
}

}  // namespace

std::unique_ptr<DeviceVarList> Connection::DefineOnDevice(std::span<const char* const> names,
                                                          bool detect_changes) {
  const platform::StopScope working_for(stop_);
  try {
    return device_->DefineVarList(names.data(), names.size(), detect_changes);
  } catch (const std::exception&) {
    return nullptr;
  }
}

DeviceResult Connection::ReadSyncList(DeviceVarList* list, VarValue*** values, uint32_t* count) {
  const DeviceResult result = Ask(&CPLCComBase::GetVarList, list, values, count);
  // Or a caller that only looks at the outputs would take the last read for this one.
  if (result != kDeviceOk) ClearOutputs(values, count);
  return result;
}

void Connection::WriteThrough(std::span<const char* const> names, const void* const* values) {
  // All lists first, so that a callback finds the new values in each.
  std::vector<ListRef> changed;
  for (const ListRef& list : AllLists()) {
    const Guard guard(list->lock);
    if (list->content.WriteThrough(names, values) && list->content.DetectChangedValues()) {
      changed.push_back(list);
    }
  }
  for (const ListRef& list : changed) {
    const Guard guard(list->lock);
    NotifyDataChanged(*list);
  }
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::CPLCComBase;
using obrinda::DeviceResult;
using obrinda::kDeviceException;
using obrinda::kDeviceOk;
using obrinda::kLogException;
using obrinda::Operation;

int CVelmor::SyncReadVarsFromPlc(VarListHandle list, VarValue*** values, uint32_t* count) {
  const Operation op(connection_,
                     "SyncReadVarsFromPlc(hVarList=%" PRIuPTR
                     ", pppValues=0x%p, pulNumOfValues=0x%p)",
                     list, values, count);
  obrinda::ClearOutputs(values, count);
  if (list == 0 || values == nullptr || count == nullptr) {
    return op.Answer(RESULT_INVALID_PARAMETER);
  }

  const int result = op->WhileRunning([&]() -> int {
    const auto found = op->sync_lists_.find(list);
    if (found == op->sync_lists_.end() || found->second.stale) return RESULT_FAILED;
    const DeviceResult read = op->ReadSyncList(found->second.device_list.get(), values, count);
    if (read != kDeviceException) return op->Conclude(read);
    op->LogFailure(kLogException,
                   "CVelmor::SyncReadVarsFromPlc(hVarList=%" PRIuPTR
                   ", pppValues=0x%p, pulNumOfValues0x%p): -> GetVarList()",
                   list, values, count);
    return RESULT_EXCEPTION;
  });
  return op.Answer(result == RESULT_PLC_NOT_CONNECTED ? RESULT_FAILED : result);
}

VarListHandle CVelmor::SyncReadVarsFromPlc(const char* const* names, uint32_t name_count,
                                           VarValue*** values, uint32_t* count) {
  const Operation op(connection_,
                     "SyncReadVarsFromPlc(ppszSymbols=0x%p, ulNumOfSymbols=%u, pppValues=0x%p, "
                     "pulNumOfValues=0x%p)",
                     names, name_count, values, count);
  obrinda::ClearOutputs(values, count);
  VarListHandle handle = 0;
  if (!obrinda::AllGiven(names, name_count) || values == nullptr || count == nullptr) {
    return op.GiveList(handle);
  }

  op->WhileRunning([&]() -> int {
    auto list = op->DefineOnDevice({names, name_count}, false);
    if (!list) return op->Conclude(obrinda::kDeviceCommFatal);
    const DeviceResult read = op->ReadSyncList(list.get(), values, count);
    if (read == kDeviceOk) {
      handle = obrinda::NextListHandle();
      op->sync_lists_[handle].device_list = std::move(list);
      return RESULT_OK;
    }
    op->Ask(&CPLCComBase::DeleteVarList, list.get());
    if (read != kDeviceException) return op->Conclude(read);
    op->LogFailure(kLogException,
                   "CVelmor::SyncReadVarsFromPlc(ppszSymbols=0x%p, ulNumOfSymbols=%u, "
                   "pppValues=0x%p, pulNumOfValues=0x%p) -> GetVarList()",
                   names, name_count, values, count);
    return RESULT_EXCEPTION;
  });
  return op.GiveList(handle);
}

int CVelmor::SyncReadVarsFromPlcReleaseValues(VarListHandle list) {
  const Operation op(connection_, "SyncReadVarsFromPlcReleaseValues(hVarList=%" PRIuPTR ")", list);
  if (list == 0) return op.Answer(RESULT_INVALID_PARAMETER);
  const Connection::OnlineAccess access(*op);
  const auto released = op->sync_lists_.extract(list);
  if (released.empty() || released.mapped().stale) return op.Answer(RESULT_FAILED);
  return op.Answer(op->ConcludeRelease(
      op->Ask(&CPLCComBase::DeleteVarList, released.mapped().device_list.get())));
}

int CVelmor::SyncWriteVarsToPlc(const char* const* names, uint32_t count,
                                const void* const* values) {
  const Operation op(connection_,
                     "SyncWriteVarsToPlc(ppszSymbols=0x%p, ulNumOfSymbols=%u, ppbyValues=0x%p)",
                     names, count, values);
  if (count == 0 || !obrinda::AllGiven(names, count) || !obrinda::AllGiven(values, count)) {
    return op.Answer(RESULT_INVALID_PARAMETER);
  }

  const uint32_t start = obrinda::platform::TickCount();
  return op.Answer(op->WhileRunning([&]() -> int {
    const DeviceResult result = op->Ask(&CPLCComBase::WriteVars, names, count, values);
    if (result == kDeviceOk) {
      // Before the callbacks, which may free what was written.
      op->Log(obrinda::kLogDebug, "SyncWriteVarsToPlc(%u): val %d at %u\n", count,
              *static_cast<const uint8_t*>(values[0]), obrinda::platform::TickCount() - start);
      if (op->write_through_read_cache_) op->WriteThrough({names, count}, values);
      return RESULT_OK;
    }
    // A controller that refuses a value is still there.
    if (result == obrinda::kDeviceWriteRefused) {
      op->StartReconnect(result);
    } else {
      op->Conclude(result);
    }
    if (result != kDeviceException) return RESULT_FAILED;
    op->LogFailure(
        kLogException,
        "CVelmor::SyncWriteVarsToPlc(ppszSymbols=0x%p, ulNumOfSymbols=%u, ppbyValues=0x%p)", names,
        count, values);
    return RESULT_EXCEPTION;
  }));
}
