// The value records of one variable list.
#pragma once

#include <cstddef>

#include "obrinda/symbol.h"
#include "support/bytes.h"

namespace obrinda {

static_assert(offsetof(VarValue, data) == 5 && sizeof(VarValue) == 5);
static_assert(sizeof(void*) != 4 || sizeof(SymbolListEntry) == 28);

// 0 for a type that is no string.
size_t TerminatorSize(uint32_t type);
// How much of a value that a caller writes may be read: a string need not go on behind its zero.
size_t WrittenSize(const void* value, uint32_t type, size_t size);

// All records lie in one block, zeroed and so invalid at first. Their addresses survive a move.
class VarValues {
 public:
  // No list of a real controller comes near this; sizes from outside may.
  static constexpr size_t kMaxBytes = size_t{128} << 20;

  VarValues() = default;
  VarValues(VarValues&&) = default;
  VarValues& operator=(VarValues&&) = default;

  // Makes one record for each size. False, with nothing changed, beyond kMaxBytes.
  [[nodiscard]] bool Allocate(std::span<const uint32_t> sizes);

  uint32_t count() const { return static_cast<uint32_t>(records_.size()); }
  // The array that callers are handed.
  VarValue** records() { return records_.data(); }
  VarValue& operator[](size_t index) { return *records_[index]; }
  uint32_t size(size_t index) const { return sizes_[index]; }
  ByteSpan data(size_t index) { return {records_[index]->data, sizes_[index]}; }

  // Takes the record's size from the front of the value. A shorter value makes it invalid instead.
  bool Set(size_t index, ByteView value);
  void InvalidateAll();

 private:
  ByteVector block_;
  std::vector<VarValue*> records_;
  std::vector<uint32_t> sizes_;
};

}  // namespace obrinda
