// Loading the controller's symbols, and looking them up.
#include <algorithm>

#include "plc/velmor/operation.h"
#include "support/text.h"

namespace obrinda {

int Connection::LoadSymbols() {
  const uint32_t session = session_;
  DeleteAllCycVarLists();
  if (session != session_) return RESULT_PLC_NOT_CONNECTED;

  int result = LoadDeviceSymbols();
  if (result == RESULT_LOADING_SYMBOLS_FAILED) {
    LogFailure(kLogDebug, "CVelmor: <-LoadSymbols FAILED, delete symbols");
  } else if (result == RESULT_OK) {
    const DeviceResult check = Ask(&CPLCComBase::CheckProjectIds);
    if (check == kDeviceCommFatal) {
      result = RESULT_COMM_FATAL;
    } else if (check != kDeviceOk) {
      result = RESULT_LOADING_SYMBOLS_FAILED;
      LogFailure(kLogDebug,
                 "CVelmor: <-LoadSymbols: CheckProjectIds() FAILED (no symbols or not uptodate), "
                 "delete symbols");
    }
  }
  load_symbols_ = result == RESULT_OK;
  if (result == RESULT_LOADING_SYMBOLS_FAILED) DeleteSymbols();
  if (result == RESULT_COMM_FATAL) CloseChannel();
  return result;
}

int Connection::LoadDeviceSymbols() {
  DeleteSymbols();
  const DeviceResult result = Ask(&CPLCComBase::LoadSymbols);
  if (result == kDeviceCommFatal || result == kDeviceBadChannel) return RESULT_COMM_FATAL;
  if (result != kDeviceOk) return RESULT_LOADING_SYMBOLS_FAILED;
  uint32_t count = 0;
  Ask(&CPLCComBase::GetSymbols, nullptr, &count);
  Log(kLogInfo, "CVelmor: %u symbols available", count);
  return RESULT_OK;
}

int Connection::LoadSymbolsOffline() {
  const DeviceResult result = Ask(&CPLCComBase::LoadSymbolsOffline);
  return result == kDeviceOk ? RESULT_OK : RESULT_LOADING_SYMBOLS_FAILED;
}

int Connection::DeleteSymbols() {
  for (auto& [handle, list] : sync_lists_) list.stale = true;
  const DeviceResult result = Ask(&CPLCComBase::DeleteSymbols);
  return result == kDeviceOk ? RESULT_OK : RESULT_LOADING_SYMBOLS_FAILED;
}

int Connection::SymbolsRefusal() const {
  return state_ == STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED ? RESULT_OK : StateRefusal();
}

int Connection::GetItem(const char* name, SymbolListEntry* symbol) {
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  if (Ask(&CPLCComBase::GetSymbols, &symbols, &count) != kDeviceOk) return RESULT_FAILED;
  const uint32_t index = FindSymbolIndex(name, symbols, count);
  if (index == count) return RESULT_NO_OBJECT;
  *symbol = symbols[index];
  return RESULT_OK;
}

// The count when there is no such symbol.
uint32_t Connection::FindSymbolIndex(const char* name, const SymbolListEntry* symbols,
                                     uint32_t count) const {
  if (symbols == nullptr) return count;
  const std::span all(symbols, count);
  const auto order = [wanted = std::string_view(name)](const SymbolListEntry& symbol) {
    return StrICmp(TextOf(symbol.name), wanted);
  };
  const auto found = device_->IsSymbolListSorted() ? std::ranges::lower_bound(all, 0, {}, order)
                                                   : std::ranges::find(all, 0, order);
  return found != all.end() && order(*found) == 0 ? found - all.begin() : count;
}

}  // namespace obrinda

using obrinda::Connection;
using obrinda::Operation;

int CVelmor::LoadSymbols() {
  const Operation op(connection_, "LoadSymbols");
  if (op->state_ != STATE_RUNNING) return op.Answer(RESULT_PLC_NOT_CONNECTED);
  const Connection::OnlineAccess access(*op);
  if (op->state_ != STATE_RUNNING) return op.Answer(RESULT_PLC_NOT_CONNECTED);
  if (op->load_symbols_) {
    return op.AnswerWithLine(
        RESULT_OK, "CVelmor: <-LoadSymbols - Symbols already loaded (Result=%d)", RESULT_OK);
  }
  return op.Answer(op->LoadSymbols());
}

int CVelmor::EnterItemAccess() {
  const Operation op(connection_, obrinda::kLogLocks, "EnterItemAccess()");
  op->EnterOnlineAccess(kInfinite, nullptr);
  return op.Answer(RESULT_OK);
}

void CVelmor::LeaveItemAccess() {
  const Operation op(connection_, obrinda::kLogLocks, "LeaveItemAccess()");
  op->LeaveOnlineAccess();
  op.End();
}

int CVelmor::GetAllItems(const SymbolListEntry** symbols, uint32_t* count) {
  const Operation op(connection_, "GetAllItems(ppSymbolList=0x%p, pulNumOfSymbols=0x%p)", symbols,
                     count);
  if (count == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  if (const int refusal = op->SymbolsRefusal()) return op.Answer(refusal);
  const Connection::OnlineAccess access(*op);
  if (const int refusal = op->SymbolsRefusal()) return op.Answer(refusal);

  const bool found =
      op->Ask(&obrinda::CPLCComBase::GetSymbols, symbols, count) == obrinda::kDeviceOk;
  const int result = found ? RESULT_OK : RESULT_FAILED;
  if (op->state_ == STATE_RUNNING) return op.Answer(result);
  return op.AnswerWithLine(result, "CVelmor: <-GetAllItems Offline (Result=%d)", result);
}

int CVelmor::GetItem(const char* name, SymbolListEntry* symbol) {
  const Operation op(connection_, "GetItem(pszSymbol=%s, pSymbol=0x%p)",
                     obrinda::TextOf(name).data(), symbol);
  if (name == nullptr || symbol == nullptr) return op.Answer(RESULT_INVALID_PARAMETER);
  if (const int refusal = op->SymbolsRefusal()) return op.Answer(refusal);
  const Connection::OnlineAccess access(*op);
  if (const int refusal = op->SymbolsRefusal()) return op.Answer(refusal);
  return op.Answer(op->GetItem(name, symbol));
}
