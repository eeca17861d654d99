#include "plc/devices/v3/type_cache.h"

#include <algorithm>
#include <utility>

#include "support/text.h"

namespace obrinda::v3 {
namespace {

struct ClassName {
  uint32_t type_class;
  const char* name;
};

constexpr ClassName kClassNames[] = {
    {0, "BOOL"},   {1, "BIT"},    {2, "BYTE"},  {3, "WORD"},   {4, "DWORD"},    {5, "LWORD"},
    {6, "SINT"},   {7, "INT"},    {8, "DINT"},  {9, "LINT"},   {10, "USINT"},   {11, "UINT"},
    {12, "UDINT"}, {13, "ULINT"}, {14, "REAL"}, {15, "LREAL"}, {16, "STRING"},  {17, "WSTRING"},
    {18, "TIME"},  {19, "DATE"},  {20, "DT"},   {21, "TOD"},   {22, "POINTER"}, {23, "REF"},
    {25, "ENUM"},  {26, "ARRAY"}, {28, "DATA"}, {37, "LTIME"},
};

}  // namespace

const char* TypeClassName(uint32_t type_class) {
  const auto* found = std::ranges::find(kClassNames, type_class, &ClassName::type_class);
  return found != std::end(kClassNames) ? found->name : "NONE";
}

const TypeAnswer* TypeCache::Find(TypeReference type) const {
  if (const auto found = described_.find(type.node); found != described_.end()) {
    return &found->second;
  }
  const auto found = failures_.find({type.interface, type.node});
  return found != failures_.end() ? &found->second : nullptr;
}

const TypeAnswer& TypeCache::Add(TypeReference type, TypeAnswer answer) {
  if (answer.description) return described_.emplace(type.node, std::move(answer)).first->second;
  return failures_.emplace(std::pair(type.interface, type.node), std::move(answer)).first->second;
}

const char* TypeCache::ArrayName(const V3TypeDesc& array, uint32_t element_class) {
  const size_t shown = array.dimension_count == 1 || array.dimension_count == 2
                           ? array.dimension_count
                           : V3TypeDesc::kMaxDimensions;
  std::string name = "ARRAY [";
  for (size_t i = 0; i < shown; ++i) {
    name += Format("%s%d..%d", i == 0 ? "" : ", ", array.bounds[i].lower, array.bounds[i].upper);
  }
  name.append("] OF ").append(TypeClassName(element_class));
  return array_names_.insert(std::move(name)).first->c_str();
}

}  // namespace obrinda::v3
