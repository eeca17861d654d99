#include "components/cm/record_list.h"

#include <algorithm>

#include "components/cm/cmutl.h"

namespace obrinda::cm {

void RecordList::Open() {
  const std::lock_guard guard(mutex_);
  records_.Create();
}

void RecordList::Close() {
  Records remaining;
  CycleOrder remaining_in_cycles;
  const std::lock_guard guard(mutex_);
  if (records_) remaining.swap(*records_);
  records_.Destroy();
  remaining_in_cycles.swap(cycle_order_);
  cycle_order_made_.reset();
}

ResultCode RecordList::Append(const RecordPtr& record) {
  const auto is_twin = [name = std::string_view(record->name())](const Record& other) {
    return other.name() == name && other.info().state == ComponentStatus::kEntryCalled;
  };
  const std::lock_guard guard(mutex_);
  if (!records_) return ERR_FAILED;
  if (FindLocked(is_twin) != nullptr) return ERR_DUPLICATE;
  cycle_order_.reserve(records_->size() + 1);
  records_->emplace(++last_position_, record);
  // The latest position goes last.
  if (record->works_in_cycles()) cycle_order_.emplace_back(last_position_, record);
  return ERR_OK;
}

bool RecordList::Remove(const RecordPtr& record) {
  const std::lock_guard guard(mutex_);
  if (!records_) return false;
  std::erase_if(cycle_order_, [&](auto& at) { return at.second == record; });
  return std::erase_if(*records_, [&](auto& at) { return at.second == record; }) != 0;
}

RecordPtr RecordList::FromHandle(const void* handle) const {
  return Find([handle](Record& record) { return record.handle() == handle; });
}

RecordPtr RecordList::WithId(ComponentId id) const {
  return Find([id](const Record& record) { return record.info().id == id; });
}

RecordPtr RecordList::WithName(std::string_view name) const {
  return Find([name](const Record& record) { return record.name() == name; });
}

size_t RecordList::size() const {
  const std::lock_guard guard(mutex_);
  return records_ ? records_->size() : 0;
}

std::optional<ResultCode> RecordList::CopyName(ComponentId id, char* buffer, int32_t size) const {
  const std::lock_guard guard(mutex_);
  const RecordPtr* found = FindLocked([id](const Record& other) { return other.info().id == id; });
  if (found == nullptr) return std::nullopt;
  return CMUtlSafeStrCpy(buffer, size, (*found)->name());
}

RecordPtr RecordList::Step(Position& position, Direction direction) const {
  const std::lock_guard guard(mutex_);
  if (!records_) return nullptr;
  Records::const_iterator next;
  if (direction == Direction::kForward) {
    next = records_->upper_bound(position);
    if (next == records_->end()) return nullptr;
  } else {
    next = records_->lower_bound(position);
    if (next == records_->begin()) return nullptr;
    --next;
  }
  position = next->first;
  return next->second;
}

RecordPtr RecordList::StepInCycles(Position& position, Direction direction) const {
  const std::lock_guard guard(mutex_);
  if (!records_) return nullptr;
  RefreshCycleOrder();
  CycleOrder::const_iterator next;
  if (direction == Direction::kForward) {
    next = std::ranges::upper_bound(cycle_order_, position, std::less{},
                                    &CycleOrder::value_type::first);
    if (next == cycle_order_.end()) return nullptr;
  } else {
    next = std::ranges::lower_bound(cycle_order_, position, std::less{},
                                    &CycleOrder::value_type::first);
    if (next == cycle_order_.begin()) return nullptr;
    --next;
  }
  position = next->first;
  return next->second;
}

// Under the mutex. Every record in the order is still in the list, so none dies here.
void RecordList::RefreshCycleOrder() const {
  const uint32_t changes = g_hook_changes;
  if (cycle_order_made_ == changes) return;
  cycle_order_.clear();
  for (const auto& [position, record] : *records_) {
    if (record->works_in_cycles()) cycle_order_.emplace_back(position, record);
  }
  cycle_order_made_ = changes;
}

}  // namespace obrinda::cm
