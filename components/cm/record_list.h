// A list of components that may be walked while any thread, or the walk itself, changes it.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "components/cm/component.h"
#include "components/cm/record.h"

namespace obrinda::cm {

enum class Direction : uint8_t { kForward, kReverse };

// It exists from Open to Close, and counts as empty outside that time.
class RecordList : Pinned {
 public:
  void Open();
  void Close();
  bool is_open() const { return static_cast<bool>(records_); }

  // ERR_DUPLICATE when a component of that name is in state kEntryCalled; ERR_FAILED when closed.
  ResultCode Append(const RecordPtr& record);
  // False when it is not in the list.
  bool Remove(const RecordPtr& record);

  // No lock is held during a visit. A record that is removed before its turn is not visited; one
  // that is appended during a forward walk is.
  template <typename Visit>
  void ForEach(Visit visit, Direction direction = Direction::kForward) const {
    Position position = direction == Direction::kForward ? 0 : ~Position{0};
    while (const RecordPtr record = Step(position, direction)) visit(record);
  }
  // The same, passing by the records that do not work in cycles without touching them.
  template <typename Visit>
  void ForEachWorkingInCycles(Visit visit, Direction direction = Direction::kForward) const {
    Position position = direction == Direction::kForward ? 0 : ~Position{0};
    while (const RecordPtr record = StepInCycles(position, direction)) visit(record);
  }

  // The first record that matches, or null. The predicate runs under the list's lock.
  template <typename Predicate>
  RecordPtr Find(Predicate matches) const {
    const std::lock_guard guard(mutex_);
    const RecordPtr* found = FindLocked(matches);
    return found != nullptr ? *found : nullptr;
  }
  RecordPtr FromHandle(const void* handle) const;
  RecordPtr WithId(ComponentId id) const;
  RecordPtr WithName(std::string_view name) const;

  size_t size() const;
  // Empty when no component has the id. Holds no record, so it never comes to unload a module.
  std::optional<ResultCode> CopyName(ComponentId id, char* buffer, int32_t size) const;

 private:
  // Rises with each record, so that a walk finds its place again after any change.
  using Position = uint64_t;
  using Records = std::map<Position, RecordPtr>;
  using CycleOrder = std::vector<std::pair<Position, RecordPtr>>;

  RecordPtr Step(Position& position, Direction direction) const;
  RecordPtr StepInCycles(Position& position, Direction direction) const;
  void RefreshCycleOrder() const;

  template <typename Predicate>
  const RecordPtr* FindLocked(Predicate matches) const {
    if (!records_) return nullptr;
    for (const auto& [position, record] : *records_) {
      if (matches(*record)) return &record;
    }
    return nullptr;
  }

  // Guards the members. Only a record's own mutex is taken under it, and no record dies under it.
  mutable std::mutex mutex_;
  ComponentState<Records> records_;
  Position last_position_ = 0;
  // The records that work in cycles, in the order of their positions. It always has room for all
  // records, so that making it again takes no memory, and it holds no record that has left.
  mutable CycleOrder cycle_order_;
  // The hook changes that it has seen; empty while it has to be made again.
  mutable std::optional<uint32_t> cycle_order_made_;
};

}  // namespace obrinda::cm
