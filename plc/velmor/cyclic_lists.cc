// Defining and deleting cyclic lists.
#include <algorithm>

#include "components/sysevent/sysevent.h"
#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

constexpr size_t kMaxLists = 200;
constexpr uint32_t kDefaultUpdateRateMs = 200;

auto HasHandle(CycVarListHandle handle) {
  return [handle](const std::shared_ptr<CycVarList>& list) { return list->handle == handle; };
}

void TakeUpdateEvent(CycVarList& list, Handle event) {
  if (list.update_event) {
    if (list.update_event->handle() == event) return;
    // The thread may be waiting for it, and keeps it until it wakes.
    SysEventSet(list.update_event->handle());
  }
  list.update_event = IsValid(event) ? std::make_shared<UpdateEvent>(event) : nullptr;
}

CycVarListHandle AnswerDefined(const Operation& op, const char* name, const CycVarList* list) {
  if (list == nullptr) {
    op->LogFailure(kLogDebug, "CVelmor: <-%s(Result=NULL)", name);
    return 0;
  }
  op->Log(kLogDebug,
          "CVelmor: <-%s(Result=0x%p: set valid, UpdateThread started with hVarList=0x%p)", name,
          reinterpret_cast<void*>(list->handle), list->content.device_list.get());
  return list->handle;
}

}  // namespace

void Connection::CycEnterListAccess() {
  Log(kLogLocks, "CVelmor: ->CycEnterListAccess()");
  lists_lock_.lock();
  Log(kLogLocks, "CVelmor: <-CycEnterListAccess()");
}

void Connection::CycLeaveListAccess() {
  Log(kLogLocks, "CVelmor: ->CycLeaveListAccess()");
  lists_lock_.unlock();
  Log(kLogLocks, "CVelmor: <-CycLeaveListAccess()");
}

Connection::ListRef Connection::FindList(CycVarListHandle handle) {
  const ListAccess access(*this);
  const auto found = std::ranges::find_if(lists_, HasHandle(handle));
  return found != lists_.end() ? *found : nullptr;
}

Connection::ListRef Connection::FindValidList(CycVarListHandle handle) {
  ListRef list = FindList(handle);
  return list && list->valid ? list : nullptr;
}

std::vector<Connection::ListRef> Connection::AllLists() {
  const ListAccess access(*this);
  return lists_;
}

Connection::ListRef Connection::NewCycVarList() {
  if (lists_.size() == kMaxLists) return nullptr;
  // A caller need not delete the lists that ended with their connection.
  if (lists_.size() + ended_lists_.size() >= kMaxLists) ended_lists_.erase(ended_lists_.begin());
  const ListAccess access(*this);
  return lists_.emplace_back(std::make_shared<CycVarList>(NextListHandle()));
}

void Connection::RemoveCycVarList(const ListRef& list) {
  list->valid = false;
  const ListAccess access(*this);
  std::erase(lists_, list);
}

bool Connection::DefineList(CycVarList& list, const CycRequest& request) {
  // The names are copied first, since they may be the list's own.
  CycContent content(request);
  const Guard guard(list.lock);
  list.content = std::move(content);
  list.update_rate = request.update_rate != 0 ? request.update_rate : kDefaultUpdateRateMs;
  TakeUpdateEvent(list, request.update_event);

  list.content.device_list = DefineOnDevice(list.content.names, check_data_change_on_plc_);
  list.on_device = list.content.device_list != nullptr;
  const bool needs_layout = request.data_changed != nullptr || write_through_read_cache_;
  if (list.on_device && needs_layout && !LayOutList(list.content)) ClearCycVarList(list);
  return list.on_device;
}

// The sizes are those of the records that the device hands out, which a symbol's size need not
// be: a value may be compared and written through only within its record. A device that can't tell
// leaves them 0, so that only the valid byte counts.
bool Connection::LayOutList(CycContent& content) {
  const uint32_t count = content.names.size();
  std::vector<uint32_t> sizes(count);
  std::vector<uint32_t> types(count, TYPE_OTHER);
  if (!IsV3(config_.interface_type) || write_through_read_cache_) {
    for (uint32_t i = 0; i < count; ++i) {
      SymbolListEntry symbol;
      if (GetItem(content.names[i], &symbol) == RESULT_OK) types[i] = symbol.type;
    }
  }
  if (Ask(&CPLCComBase::GetVarListSizes, content.device_list.get(), sizes.data(), count) !=
      kDeviceOk) {
    std::ranges::fill(sizes, 0);
  }
  return content.SetLayout(sizes, std::move(types));
}

// The memory stays, for whoever is looking at the values.
DeviceResult Connection::ClearCycVarList(CycVarList& list) {
  if (!std::exchange(list.on_device, false)) return kDeviceOk;
  return Ask(&CPLCComBase::DeleteVarList, list.content.device_list.get());
}

void Connection::DeleteList(const ListRef& list, bool keep_alive) {
  StopUpdateThread(*list);
  RemoveCycVarList(list);
  if (keep_alive && lists_.empty() && state_ == STATE_RUNNING) keep_alive_enabled_ = true;
  ConcludeRelease(ClearCycVarList(*list));
}

// Traced as a caller's deletion is, so that the log shows where each list went.
void Connection::DeleteAllCycVarLists() {
  const uint32_t session = session_;
  while (!lists_.empty() && session == session_) {
    const ListRef list = ended_lists_.emplace_back(lists_.front());
    const Operation op(shared_from_this(),
                       "CycDeleteVarList(hCycVarList=0x%" PRIuPTR ", bKeepalive=%d)", list->handle,
                       true);
    DeleteList(list, true);
    op.Answer(RESULT_OK, ": UpdateThread terminated");
  }
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::Operation;

CycVarListHandle CVelmor::CycDefineVarList(const char* const* names, uint32_t count,
                                           uint32_t update_rate, CNotifyCallback* update_ready,
                                           CNotifyCallback* data_changed,
                                           ObrindaHandle update_event) {
  const Operation op(connection_,
                     "CycDefineVarList(ppszSymbols=0x%p, ulNumOfSymbols=%u, ulUpdateRate=%u, "
                     "pUpdateReadyCallback=%p, pDataChangeCallback=%p, hUpdateEvent=0x%" PRIxPTR
                     ")",
                     names, count, update_rate, update_ready, data_changed,
                     reinterpret_cast<uintptr_t>(update_event));
  const auto answer = [&op](const obrinda::CycVarList* list) {
    return obrinda::AnswerDefined(op, "CycDefineVarList", list);
  };
  if (op->state_ != STATE_RUNNING || count == 0 || !obrinda::AllGiven(names, count)) {
    return answer(nullptr);
  }
  const Connection::OnlineAccess access(*op);
  const Connection::ListRef list = op->state_ == STATE_RUNNING ? op->NewCycVarList() : nullptr;
  if (!list) return answer(nullptr);

  if (op->DefineList(*list,
                     {{names, count}, update_rate, update_ready, data_changed, update_event})) {
    op->StartUpdateThread(list);
    return answer(list.get());
  }
  op->RemoveCycVarList(list);
  op->Conclude(obrinda::kDeviceCommFatal);
  return answer(nullptr);
}

CycVarListHandle CVelmor::CycUpdateVarList(CycVarListHandle list, const char* const* names,
                                           uint32_t count, uint32_t update_rate,
                                           CNotifyCallback* update_ready,
                                           CNotifyCallback* data_changed,
                                           ObrindaHandle update_event) {
  const Operation op(connection_,
                     "CycUpdateVarList(hCycVarList=%" PRIuPTR
                     ", ppszSymbols=0x%p, ulNumOfSymbols=%u, ulUpdateRate=%u, "
                     "pUpdateReadyCallback=%p, pDataChangeCallback=%p, hUpdateEvent=0x%" PRIxPTR
                     ")",
                     list, names, count, update_rate, update_ready, data_changed,
                     reinterpret_cast<uintptr_t>(update_event));
  const auto answer = [&op](const obrinda::CycVarList* defined) {
    return obrinda::AnswerDefined(op, "CycUpdateVarList", defined);
  };
  if (op->state_ != STATE_RUNNING || count == 0 || !obrinda::AllGiven(names, count)) {
    return answer(nullptr);
  }
  const Connection::OnlineAccess access(*op);
  const Connection::ListRef found = op->state_ == STATE_RUNNING ? op->FindValidList(list) : nullptr;
  if (!found || op->Conclude(op->ClearCycVarList(*found)) != RESULT_OK) return answer(nullptr);

  if (op->DefineList(*found,
                     {{names, count}, update_rate, update_ready, data_changed, update_event})) {
    if (!found->updating) op->StartUpdateThread(found);
    return answer(found.get());
  }
  op->Conclude(obrinda::kDeviceCommFatal);
  return answer(nullptr);
}

int CVelmor::CycDeleteVarList(CycVarListHandle list, bool keep_alive) {
  const Operation op(connection_, "CycDeleteVarList(hCycVarList=0x%" PRIuPTR ", bKeepalive=%d)",
                     list, keep_alive);
  if (list == 0) return op.Answer(RESULT_NO_CYCLIC_LIST);
  const Connection::OnlineAccess access(*op);
  std::erase_if(op->ended_lists_, obrinda::HasHandle(list));
  if (const Connection::ListRef found = op->FindList(list)) op->DeleteList(found, keep_alive);
  return op.Answer(RESULT_OK, ": UpdateThread terminated");
}

bool CVelmor::IsCycVarListValid(CycVarListHandle list) const {
  const Operation op(connection_, "IsCycVarListValid(hCycVarList=0x%" PRIxPTR ")", list);
  return op.Give(op->FindValidList(list) != nullptr);
}

uint32_t CVelmor::GetCycVarListCount() const {
  const Operation op(connection_, "GetCycVarListCount()");
  const Connection::ListAccess access(*op);
  return op.Give(op->lists_.size());
}

CycVarListHandle CVelmor::GetCycVarListAt(uint32_t index) const {
  const Operation op(connection_, "GetCycVarListAt(ulIndex=%u)", index);
  const Connection::ListAccess access(*op);
  return op.GiveList(index < op->lists_.size() ? op->lists_[index]->handle : 0);
}

int32_t CVelmor::GetCycVarListIndex(CycVarListHandle list) const {
  const Operation op(connection_, "GetCycVarListIndex(hCycVarList=0x%" PRIxPTR ")", list);
  const Connection::ListAccess access(*op);
  const auto found = std::ranges::find_if(op->lists_, obrinda::HasHandle(list));
  return op.Give<int32_t>(found != op->lists_.end() ? found - op->lists_.begin() : -1);
}

void CVelmor::InvalidateCycVarLists() {
  for (const Connection::ListRef& list : connection_->AllLists()) list->valid = false;
}
