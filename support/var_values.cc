#include "support/var_values.h"

#include <algorithm>
#include <utility>

namespace obrinda {

size_t TerminatorSize(uint32_t type) {
  if (type == TYPE_STRING) return sizeof(char);
  return type == TYPE_WSTRING ? sizeof(char16_t) : 0;
}

size_t WrittenSize(const void* value, uint32_t type, size_t size) {
  const size_t width = TerminatorSize(type);
  if (width == 0) return size;
  const auto* bytes = static_cast<const uint8_t*>(value);
  for (size_t end = width; end <= size; end += width) {
    if (bytes[end - width] == 0 && bytes[end - 1] == 0) return end;
  }
  return size;
}

bool VarValues::Allocate(std::span<const uint32_t> sizes) {
  uint64_t total = 0;
  for (const uint32_t size : sizes) total += sizeof(VarValue) + uint64_t{size};
  if (total > kMaxBytes) return false;

  VarValues made;
  made.block_.resize(static_cast<size_t>(total));
  made.sizes_.assign(sizes.begin(), sizes.end());
  made.records_.reserve(sizes.size());
  uint8_t* next = made.block_.data();
  for (const uint32_t size : sizes) {
    made.records_.push_back(reinterpret_cast<VarValue*>(next));
    next += sizeof(VarValue) + size;
  }
  *this = std::move(made);
  return true;
}

bool VarValues::Set(size_t index, ByteView value) {
  const bool whole = value.size() >= sizes_[index];
  if (whole) std::ranges::copy(value.first(sizes_[index]), records_[index]->data);
  records_[index]->valid = whole ? 1 : 0;
  return whole;
}

void VarValues::InvalidateAll() {
  for (VarValue* record : records_) record->valid = 0;
}

}  // namespace obrinda
