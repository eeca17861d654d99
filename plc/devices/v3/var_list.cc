#include "plc/devices/v3/var_list.h"

#include <numeric>

namespace obrinda::v3 {

void V3VarList::AddPart(const Definition& definition) {
  const uint32_t first = total();
  for (const Definition::Variable& variable : definition.variables) infos_.push_back(variable.info);
  parts_.push_back({.handle = definition.handle, .first = first, .end = total()});
}

bool V3VarList::MakeBuffers() {
  std::vector<uint32_t> sizes(total());
  // Callers may look at the first byte of any value.
  for (uint32_t i = 0; i < total(); ++i) sizes[i] = has_value(i) ? size(i) : 1;
  if (detects_changes()) changed_.reserve(total());
  return values_.Allocate(sizes);
}

void V3VarList::ResetChanges(bool all) {
  changed_.clear();
  all_changed_ = all;
}

void V3VarList::NoteChange(uint32_t index) {
  if (detects_changes() && (changed_.empty() || changed_.back() < index)) changed_.push_back(index);
}

std::span<const uint32_t> V3VarList::Changes() {
  if (all_changed_) {
    changed_.resize(total());
    std::iota(changed_.begin(), changed_.end(), 0);
    all_changed_ = false;
  }
  return changed_;
}

}  // namespace obrinda::v3
