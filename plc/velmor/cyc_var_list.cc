#include "plc/velmor/cyc_var_list.h"

#include <algorithm>
#include <cstring>

#include "components/sysevent/sysevent.h"
#include "support/text.h"
#include "support/var_values.h"

namespace obrinda {
namespace {

void TakeWritten(ByteSpan cached, uint32_t type, const void* value) {
  // The caller may have written from these very bytes.
  std::memmove(cached.data(), value, WrittenSize(value, type, cached.size()));
  // A text that is too long is cut, and readers rely on its end.
  std::ranges::fill(cached.last(std::min(TerminatorSize(type), cached.size())), 0);
}

}  // namespace

UpdateEvent::~UpdateEvent() { SysEventDelete(event_); }

CycContent::CycContent(const CycRequest& request)
    : update_ready(request.update_ready),
      data_changed(request.data_changed),
      texts_(request.names.begin(), request.names.end()) {
  names.reserve(texts_.size());
  for (const std::string& text : texts_) names.push_back(text.c_str());
}

bool CycContent::SetLayout(std::span<const uint32_t> sizes, std::vector<uint32_t> types) {
  types_ = std::move(types);
  return old_values_.Allocate(sizes);
}

void CycContent::SaveOldValues() {
  if (data_changed == nullptr || values == nullptr) return;
  for (uint32_t i = 0; i < SizedCount(); ++i) {
    std::memcpy(&old_values_[i], values[i], sizeof(VarValue) + old_values_.size(i));
  }
  has_old_values_ = true;
}

bool CycContent::DetectChangedValues() {
  if (data_changed == nullptr || values == nullptr) return false;
  BeginChangeList();
  for (uint32_t i = 0; i < SizedCount(); ++i) {
    if (HasChanged(i)) AddChange(i);
  }
  return !changed_indexes.empty();
}

bool CycContent::BuildChangedListFromDevice(std::span<const uint32_t> indexes) {
  if (values == nullptr || indexes.size() > count) return false;
  BeginChangeList();
  for (const uint32_t index : indexes) {
    if (index < count) AddChange(index);
  }
  return !changed_indexes.empty();
}

bool CycContent::WriteThrough(std::span<const char* const> written, const void* const* data) {
  bool touched = false;
  for (uint32_t i = 0; i < SizedCount(); ++i) {
    for (size_t w = 0; w < written.size(); ++w) {
      if (!EqualsNoCase(texts_[i], written[w])) continue;
      if (!std::exchange(touched, true)) SaveOldValues();
      TakeWritten({values[i]->data, old_values_.size(i)}, types_[i], data[w]);
    }
  }
  return touched;
}

void CycContent::InvalidateValues() {
  for (uint32_t i = 0; values != nullptr && i < count; ++i) values[i]->valid = 0;
}

uint32_t CycContent::SizedCount() const {
  return values != nullptr ? std::min(count, old_values_.count()) : 0;
}

bool CycContent::HasChanged(uint32_t index) {
  const VarValue& now = *values[index];
  const VarValue& old = old_values_[index];
  if (!has_old_values_ || now.valid != old.valid) return true;
  return now.valid != 0 && std::memcmp(now.data, old.data, old_values_.size(index)) != 0;
}

void CycContent::BeginChangeList() {
  has_change_data = true;
  changed_values.clear();
  changed_indexes.clear();
  // Room for all at once, so that the arrays that were handed out stay in place.
  changed_values.reserve(count);
  changed_indexes.reserve(count);
}

void CycContent::AddChange(uint32_t index) {
  changed_values.push_back(values[index]);
  changed_indexes.push_back(index);
}

}  // namespace obrinda
