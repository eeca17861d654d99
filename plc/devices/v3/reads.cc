// CPLCComBase3: reading variable lists. Nothing here allocates.
#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/var_list.h"

namespace obrinda {
namespace {

// Takes the reply for one part into the list. Values carry no names: each belongs to the variable
// that the running index has reached, which never leaves the part and never goes back.
class PartReader {
 public:
  PartReader(const CPLCComBase& log, v3::V3VarList& list, const v3::VarListPart& part)
      : log_(log), list_(list), index_(part.first), end_(part.end) {
    PassPlaceholders();
  }

  int32_t outcome() const { return outcome_; }
  // Whether the reply had one value or result for each variable.
  bool complete() const { return index_ == end_ && !surplus_; }
  bool took_nothing() const { return took_nothing_; }

  void Take(const v3::ReplyItem& item) {
    took_nothing_ = false;
    switch (item.kind) {
      case v3::ReplyItem::kResult:
        return TakeResult(item.number);
      case v3::ReplyItem::kVariableResult:
        return TakeVariableResult(item.number);
      case v3::ReplyItem::kValue:
        return TakeValue(item.number, item.value);
      case v3::ReplyItem::kChangedId:
        return TakeChangedId(item.number);
    }
  }

 private:
  void TakeResult(uint16_t result) {
    if (result == ERR_OK) return;
    log_.LogPrint(kLogDeviceTrace, ERR_OK,
                  "CPLCComBase3: SendVarList[TAG_IECVARACC_RESULT] failed: Result=%d", result);
    outcome_ = result;
  }

  void TakeVariableResult(uint16_t result) {
    if (result != ERR_OK) {
      log_.LogPrint(kLogDeviceTrace, ERR_OK,
                    "CPLCComBase3: SendVarList[TAG_IECVARACC_VAR_RESULT] failed: Result=%d",
                    result);
      if (index_ < end_) list_.values()[index_].valid = 0;
      if (result == ERR_NO_OBJECT) outcome_ = result;
    }
    Advance();
  }

  void TakeValue(uint32_t quality, ByteView value) {
    if (index_ < end_ && list_.has_value(index_)) {
      if (!list_.values().Set(index_, value)) outcome_ = ERR_FAILED;
      if (quality != 0) {
        log_.LogPrint(kLogDeviceTrace, ERR_OK,
                      "CPLCComBase3: SendVarList[TAG_IECVARACC_VAR_READ] failed: Quality=%d",
                      static_cast<int32_t>(quality));
        list_.values()[index_].valid = 0;
        outcome_ = ERR_FAILED;
      }
    }
    Advance();
  }

  void TakeChangedId(uint32_t id) {
    while (index_ < end_ && !list_.has_id(index_, id)) ++index_;
    if (index_ < end_) {
      list_.NoteChange(index_);
    } else {
      outcome_ = ERR_NO_OBJECT;
    }
  }

  void Advance() {
    if (index_ == end_) {
      surplus_ = true;
      return;
    }
    ++index_;
    PassPlaceholders();
  }

  void PassPlaceholders() {
    while (index_ < end_ && list_.placeholder(index_)) ++index_;
  }

  const CPLCComBase& log_;
  v3::V3VarList& list_;
  uint32_t index_;
  const uint32_t end_;
  bool took_nothing_ = true;
  bool surplus_ = false;
  int32_t outcome_ = ERR_OK;
};

bool MeansChangedSymbols(int32_t outcome) {
  return outcome == ERR_NO_OBJECT || outcome == ERR_INVALID_POOL;
}

}  // namespace

DeviceResult CPLCComBase3::SendVarList(DeviceVarList* list, platform::Event*, platform::Lock*,
                                       bool* done, bool changes_only) {
  TraceLine("CPLCComBase3: ->SendVarList() hVarList = 0x%p", list);
  if (done != nullptr) *done = true;
  auto* own = static_cast<v3::V3VarList*>(list);
  if (own != nullptr && changes_only && !own->detects_changes()) {
    TraceFailedStep(
        "CPLCComBase3: <-SendVarList failed: (No memory for ChangedVarIndexList) Result=%d",
        kDeviceNoRoom);
    return kDeviceNoRoom;
  }

  const DeviceResult result = own != nullptr ? ReadParts(*own, changes_only) : kDeviceFailed;
  if (result == kDeviceOk) {
    TraceLine("CPLCComBase3: <-SendVarList successful");
  } else {
    TraceFailedStep("CPLCComBase3: <-SendVarList failed: Result=%d", result);
  }
  return result;
}

DeviceResult CPLCComBase3::ReadParts(v3::V3VarList& list, bool changes_only) {
  list.ResetChanges(!changes_only);
  for (const v3::VarListPart& part : list.parts()) {
    if (part.handle == v3::kNoListHandle) return kDeviceFailed;
    const v3::Reply reply =
        Call(v3::kReadList, v3::EncodeRead, part.handle, list.flags(), changes_only);
    v3::TagWalk tags(reply);
    PartReader reader(*this, list, part);
    while (const auto item = v3::NextReadItem(tags)) reader.Take(*item);

    if (!tags.ok() || (!changes_only && !reader.complete())) return kDeviceFailed;
    // A refusal must not pass for "nothing has changed".
    if (reader.took_nothing() && v3::DecodeRefusal(reply) != ERR_OK) return kDeviceFailed;
    if (reader.outcome() != ERR_OK) {
      // A read of all values that leaves some out has failed, whatever the reason.
      const bool left_out = !changes_only && part.end != list.total();
      return MeansChangedSymbols(reader.outcome()) && !left_out ? kDeviceSymbolsChanged
                                                                : kDeviceFailed;
    }
  }
  return kDeviceOk;
}

DeviceResult CPLCComBase3::GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) {
  const DeviceResult result = SendVarList(list, nullptr, nullptr, nullptr, false);
  const DeviceResult handed_out = GetVarListValues(list, values, count);
  return result != kDeviceOk ? result : handed_out;
}

DeviceResult CPLCComBase3::GetVarListValues(DeviceVarList* list, VarValue*** values,
                                            uint32_t* count) {
  auto* own = static_cast<v3::V3VarList*>(list);
  if (own == nullptr || values == nullptr || count == nullptr || !own->online()) {
    return kDeviceFailed;
  }
  *values = own->values().records();
  *count = own->total();
  return kDeviceOk;
}

DeviceResult CPLCComBase3::GetVarListChanges(DeviceVarList* list, VarValue*** values,
                                             uint32_t* count, const uint32_t** changed,
                                             uint32_t* changed_count) {
  auto* own = static_cast<v3::V3VarList*>(list);
  if (own == nullptr || changed == nullptr || changed_count == nullptr || !own->detects_changes() ||
      GetVarListValues(list, values, count) != kDeviceOk) {
    return kDeviceFailed;
  }
  const std::span<const uint32_t> changes = own->Changes();
  *changed = changes.data();
  *changed_count = changes.size();
  return kDeviceOk;
}

}  // namespace obrinda
