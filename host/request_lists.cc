#include "host/request_lists.h"

#include "support/text.h"

namespace obrinda::host {
namespace {

constexpr uint32_t kTypeClassMask = 0xFFFF0000;

// Not a combination, such as an array of pointers.
bool IsWritable(uint32_t type) {
  const uint32_t type_class = type & kTypeClassMask;
  return type_class == 0 || type_class == TYPE_CLASS_DATA || type_class == TYPE_CLASS_ARRAY ||
         type_class == TYPE_CLASS_POINTER || type_class == TYPE_CLASS_ENUM;
}

}  // namespace

void CComDrvRequestList::BeginLookUp() {
  const OnlineAccess access(plc_);
  generation_ = symbols_.generation();
}

std::optional<Symbol> CComDrvRequestList::LookUpItem(void* item) {
  // A copy, since the host may answer the next name in the same buffer.
  const std::string name(TextOf(host_.item_name(item)));
  const OnlineAccess access(plc_);
  return symbols_.Find(name);
}

void CComDrvRequestList::SetEntries(std::vector<Entry> entries) {
  entries_ = std::move(entries);
  names_.clear();
  for (const Entry& entry : entries_) names_.push_back(entry.symbol.name.c_str());
}

void CComDrvReadList::Set(const ComDrvReadList& list) {
  items_.assign(list.items, list.items + list.count);
  Build();
}

void CComDrvReadList::Build() {
  ReleaseHandle();
  BeginLookUp();
  std::vector<Entry> entries;
  // The host hears of an unknown item before it is asked for the next name.
  for (void* item : items_) {
    if (std::optional<Symbol> symbol = LookUpItem(item)) {
      entries.push_back({item, std::move(*symbol)});
    } else {
      DeliverFailure(item);
    }
  }
  SetEntries(std::move(entries));
}

bool CComDrvReadList::NeedsBuilding() {
  const OnlineAccess access(plc_);
  return symbols_.valid() && !IsCurrent();
}

int CComDrvReadList::Run() {
  if (NeedsBuilding()) Build();
  if (entries_.empty()) return RESULT_OK;

  VarValue** values = nullptr;
  const int result = Read(&values);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& [item, symbol] = entries_[i];
    if (result == RESULT_OK && values[i]->valid != 0) {
      host_.deliver_value(item, values[i]->data, symbol.size, COMDRV_ITEM_OK);
    } else {
      DeliverFailure(item);
    }
  }
  return result;
}

int CComDrvReadList::Read(VarValue*** values) {
  const OnlineAccess access(plc_);
  if (!IsCurrent())
    return plc_.GetState() == STATE_NO_CONFIG ? RESULT_FAILED : RESULT_PLC_NOT_CONNECTED;
  uint32_t read = 0;
  int result = RESULT_OK;
  if (handle_ != 0) {
    result = plc_.SyncReadVarsFromPlc(handle_, values, &read);
  } else {
    handle_ = plc_.SyncReadVarsFromPlc(names_.data(), count(), values, &read);
    if (handle_ == 0) result = plc_.GetLastConnectError();
  }
  // The last connect error says nothing of a read that failed on a connection that was good.
  const bool complete = handle_ != 0 && *values != nullptr && read == count();
  return result == RESULT_OK && !complete ? RESULT_FAILED : result;
}

void CComDrvReadList::ReleaseHandle() {
  if (handle_ != 0) plc_.SyncReadVarsFromPlcReleaseValues(std::exchange(handle_, 0));
}

void CComDrvReadList::DeliverFailure(void* item) const {
  host_.deliver_value(item, nullptr, 0, COMDRV_ITEM_FAILED);
}

uint32_t CComDrvWriteList::Set(const ComDrvWriteJob& job) {
  BeginLookUp();
  std::vector<Entry> entries;
  data_.clear();
  // The host hears of a refused item before it is asked for the next name.
  for (uint32_t i = 0; i < job.count; ++i) {
    std::optional<Symbol> symbol = LookUpItem(job.items[i]);
    if (symbol && Accepts(job.items[i], *symbol) && job.data[i] != nullptr) {
      entries.push_back({job.items[i], std::move(*symbol)});
      data_.push_back(job.data[i]);
    } else {
      host_.write_done(job.items[i], COMDRV_ITEM_FAILED);
    }
  }
  SetEntries(std::move(entries));
  return count();
}

bool CComDrvWriteList::Accepts(void* item, const Symbol& symbol) const {
  if (!IsWritable(symbol.type)) return false;
  host_.write_hook_a(item);
  host_.write_hook_b(item);
  return host_.item_size(item) >= symbol.size;
}

int CComDrvWriteList::Run() {
  if (entries_.empty()) return RESULT_OK;
  std::optional<int> result;
  if (const OnlineAccess access(plc_); IsCurrent() && plc_.GetState() == STATE_RUNNING) {
    result = plc_.SyncWriteVarsToPlc(names_.data(), count(), data_.data());
  }
  for (const Entry& entry : std::exchange(entries_, {})) {
    host_.write_done(entry.item, result == RESULT_OK ? COMDRV_ITEM_OK : COMDRV_ITEM_FAILED);
  }
  return result.value_or(RESULT_OK);
}

}  // namespace obrinda::host
