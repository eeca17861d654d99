// Looking at what a cyclic list has read. None of this waits for the online access.
#include <algorithm>

#include "plc/velmor/operation.h"

using obrinda::Connection;
using obrinda::CycContent;
using obrinda::Guard;
using obrinda::kLogLocks;
using obrinda::Operation;

namespace {

constexpr char kNotValid[] = ", CycVarList not valid";

int AnswerNotReady(const Operation& op, const char* name, const CycContent& content) {
  return op.AnswerWithLine(RESULT_NO_UPDATE,
                           "CVelmor: <-%s(Result=%d, values from hVarList=0x%p not ready)", name,
                           RESULT_NO_UPDATE, content.device_list.get());
}

}  // namespace

bool CVelmor::CycEnterVarAccess(CycVarListHandle list) {
  const Operation op(connection_, kLogLocks, "CycEnterVarAccess(hCycVarList=0x%" PRIxPTR ")", list);
  const Connection::ListRef found = op->FindValidList(list);
  if (!found) return op.Give(false);
  obrinda::LooseGuard guard(found->lock);
  if (!found->valid) return op.Give(false);
  const Connection::ListAccess access(*op);
  op->var_accesses_.push_back({found, std::this_thread::get_id()});
  guard.release();
  return op.Give(true);
}

void CVelmor::CycLeaveVarAccess(CycVarListHandle list) {
  const Operation op(connection_, kLogLocks, "CycLeaveVarAccess(hCycVarList=0x%" PRIxPTR ")", list);
  const Connection::ListAccess access(*op);
  const auto held = std::ranges::find_if(op->var_accesses_, [list](const auto& each) {
    return each.list->handle == list && each.thread == std::this_thread::get_id();
  });
  if (held != op->var_accesses_.end()) {
    held->list->lock.unlock();
    op->var_accesses_.erase(held);
  }
  op.End();
}

int CVelmor::CycReadVars(CycVarListHandle list, VarValue*** values, uint32_t* count) {
  const Operation op(connection_,
                     "CycReadVars(hCycVarList=0x%" PRIxPTR ", pppValues=0x%p, pulNumOfValues=0x%p)",
                     list, values, count);
  if (values != nullptr) *values = nullptr;
  if (count != nullptr) *count = 0;
  if (const int refusal = op->StateRefusal()) {
    return op.Answer(refusal, refusal == RESULT_PLC_NOT_CONNECTED ? ", STATE_PLC_NOT_CONNECTED"
                                                                  : ", not STATE_RUNNING ");
  }
  if (values == nullptr || count == nullptr) {
    return op.Answer(RESULT_INVALID_PARAMETER, ", invalid parameters");
  }
  const Connection::ListRef found = op->FindValidList(list);
  if (!found) return op.Answer(RESULT_NO_CYCLIC_LIST, kNotValid);
  if (!found->has_update_thread) op->RetryUpdateThread(found);

  const Guard guard(found->lock);
  const CycContent& content = found->content;
  if (content.names.empty()) return op.Answer(RESULT_NO_CYCLIC_LIST, ", numOfValues==0");
  if (content.values == nullptr) return AnswerNotReady(op, "CycReadVars", content);
  if (!found->valid) return op.Answer(RESULT_NO_CYCLIC_LIST, kNotValid);
  *values = content.values;
  *count = content.count;
  return op.AnswerWithLine(RESULT_OK,
                           "CVelmor: <-CycReadVars(Result=%d, pCycVarList->hVarList=0x%p)",
                           RESULT_OK, content.device_list.get());
}

int CVelmor::CycGetChangedList(CycVarListHandle list, VarValue*** values, const uint32_t** indexes,
                               uint32_t* count) {
  const Operation op(connection_,
                     "CycGetChangedList(hCycVarList=0x%" PRIxPTR
                     ", pppChangedValues=0x%p, ppulChangedIndexes=0x%p, pulNumOfValues=0x%p)",
                     list, values, indexes, count);
  if (values == nullptr || indexes == nullptr || count == nullptr) {
    return op.Answer(RESULT_INVALID_PARAMETER);
  }
  *values = nullptr;
  *indexes = nullptr;
  *count = 0;
  const Connection::ListRef found = op->FindValidList(list);
  if (!found) return op.Answer(RESULT_NO_CYCLIC_LIST, kNotValid);

  const Guard guard(found->lock);
  CycContent& content = found->content;
  if (!content.has_change_data) return AnswerNotReady(op, "CycGetChangedList", content);
  if (!found->valid) return op.Answer(RESULT_NO_CYCLIC_LIST, kNotValid);
  *values = content.changed_values.data();
  *indexes = content.changed_indexes.data();
  *count = content.changed_indexes.size();
  return op.Answer(RESULT_OK);
}

int32_t CVelmor::CycGetOperatingRate(CycVarListHandle list) const {
  const Operation op(connection_, "CycGetOperatingRate(hCycVarList=0x%" PRIxPTR ")", list);
  const Connection::ListRef found = op->FindValidList(list);
  return op.Give(found ? found->operating_rate.load() : -1);
}

int CVelmor::CycSetUpdateRate(CycVarListHandle list, uint32_t update_rate) {
  const Operation op(connection_, "CycSetUpdateRate(hCycVarList=0x%" PRIxPTR ", ulUpdateRate=%u)",
                     list, update_rate);
  if (update_rate == 0) return op.Answer(RESULT_INVALID_PARAMETER);
  const Connection::ListRef found = op->FindValidList(list);
  if (!found) return op.Answer(RESULT_NO_CYCLIC_LIST);
  found->update_rate = update_rate;
  return op.Answer(RESULT_OK);
}

int32_t CVelmor::CycGetUpdateRate(CycVarListHandle list) const {
  const Operation op(connection_, "CycGetUpdateRate(hCycVarList=0x%" PRIxPTR ")", list);
  const Connection::ListRef found = op->FindValidList(list);
  return op.Give(found ? static_cast<int32_t>(found->update_rate) : -1);
}

int CVelmor::CycGetSymbolList(CycVarListHandle list, const char* const** names) {
  const Operation op(connection_, "CycGetSymbolList(hCycVarList=0x%" PRIxPTR ", pppszSymbols=0x%p)",
                     list, names);
  if (names == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  const Connection::ListRef found = op->FindValidList(list);
  if (!found) return op.Answer(RESULT_NO_CYCLIC_LIST);
  const Guard guard(found->lock);
  if (found->content.names.empty()) return op.Answer(RESULT_FAILED);
  *names = found->content.names.data();
  return op.Answer(RESULT_OK);
}
