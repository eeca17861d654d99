// A list of variables on a V3 controller. One that is too long for a request, or for the
// controller, is a chain of parts, each with a handle of its own.
#pragma once

#include <vector>

#include "plc/devices/device.h"
#include "plc/devices/v3/var_messages.h"
#include "support/var_values.h"

namespace obrinda::v3 {

struct VarListPart {
  uint32_t handle = kNoListHandle;
  // The indexes of its variables in the whole list.
  uint32_t first = 0;
  uint32_t end = 0;
};

class V3VarList : public DeviceVarList {
 public:
  explicit V3VarList(bool detect_changes)
      : flags_(kClientFlags | (detect_changes ? kFlagChangesOnly : 0u)) {}

  uint32_t flags() const { return flags_; }
  bool detects_changes() const { return (flags_ & kFlagChangesOnly) != 0; }
  uint32_t total() const { return static_cast<uint32_t>(infos_.size()); }
  std::span<VarListPart> parts() { return parts_; }
  bool online() const { return !parts_.empty() && parts_.front().handle != kNoListHandle; }

  void AddPart(const Definition& definition);
  // After the last part. False when the values are too large to hold.
  [[nodiscard]] bool MakeBuffers();

  // False for a variable that the controller refused. It has the size 0 and is never valid.
  bool has_value(uint32_t index) const { return infos_[index] && !placeholder(index); }
  bool placeholder(uint32_t index) const { return infos_[index] && infos_[index]->placeholder(); }
  bool has_id(uint32_t index, uint32_t id) const {
    return has_value(index) && infos_[index]->id == id;
  }
  uint32_t size(uint32_t index) const { return has_value(index) ? infos_[index]->size : 0; }
  VarValues& values() { return values_; }

  // Begins a read. One of all values counts them all as changed.
  void ResetChanges(bool all);
  // In ascending order; an index that comes again is noted once.
  void NoteChange(uint32_t index);
  std::span<const uint32_t> Changes();

 private:
  const uint32_t flags_;
  std::vector<VarListPart> parts_;
  std::vector<std::optional<V3VarInfo>> infos_;
  VarValues values_;
  std::vector<uint32_t> changed_;  // Has room for every index, and so never moves.
  bool all_changed_ = false;
};

}  // namespace obrinda::v3
