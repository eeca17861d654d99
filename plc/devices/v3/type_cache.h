// The descriptions of a V3 controller's types, and the names under which they are shown.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plc/devices/v3/symbol_table.h"

namespace obrinda::v3 {

// Both are indexes of the array.
struct Bounds {
  int32_t lower = 0;
  int32_t upper = 0;
};

struct Member {
  std::string name;
  VarDescription variable;
};

struct V3TypeDesc {
  static constexpr size_t kMaxDimensions = 3;

  uint32_t type_class = 0;
  uint32_t size = 0;
  // Of an array.
  uint16_t dimension_count = 0;
  std::array<Bounds, kMaxDimensions> bounds{};
  uint32_t element_type_node = 0;
  // Of a structure.
  std::vector<Member> members;
};

// What came of asking for a type.
struct TypeAnswer {
  int32_t result = 0;
  std::optional<V3TypeDesc> description;
};

// "INT", "DATA" and the like; "ARRAY" without its bounds.
const char* TypeClassName(uint32_t type_class);

// What it hands out stays in place for as long as the cache lives.
class TypeCache {
 public:
  const TypeAnswer* Find(TypeReference type) const;
  const TypeAnswer& Add(TypeReference type, TypeAnswer answer);
  // So that they are asked for again.
  void ForgetFailures() { failures_.clear(); }

  // "ARRAY [0..9] OF INT"; all arrays of one shape share the text.
  const char* ArrayName(const V3TypeDesc& array, uint32_t element_class);

 private:
  // A type node is unique on its controller, whichever interface leads to it.
  std::map<uint32_t, TypeAnswer> described_;
  // Kept so that a thousand variables of one such type don't ask a thousand times.
  std::map<std::pair<uint32_t, uint32_t>, TypeAnswer> failures_;  // By interface and node.
  std::set<std::string> array_names_;
};

}  // namespace obrinda::v3
