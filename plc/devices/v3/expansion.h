// Turns each array and structure into a node for every element and member, to any depth.
#pragma once

#include <functional>

#include "plc/devices/v3/type_cache.h"

namespace obrinda::v3 {

struct ExpansionOptions {
  bool with_addresses = false;
  // Arrays of structures are always expanded.
  bool simple_arrays = true;
};

// Null for a type without a description, whose variables then stay as they are.
using TypeSource = std::function<const V3TypeDesc*(TypeReference)>;

// Appends to the table. False for a type that contains itself, and beyond the table's limits.
bool ExpandNodes(SymbolTable* table, const TypeSource& describe, ExpansionOptions options);

}  // namespace obrinda::v3
