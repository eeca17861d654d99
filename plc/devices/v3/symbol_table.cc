#include "plc/devices/v3/symbol_table.h"

#include <algorithm>
#include <utility>

#include "support/text.h"

namespace obrinda::v3 {
namespace {

constexpr auto kLessNoCase = [](std::string_view a, std::string_view b) {
  return StrICmp(a, b) < 0;
};

}  // namespace

bool SymbolTable::InsertNode(std::string_view name, const VarDescription& variable) {
  if (nodes_.size() >= kMaxNodes || name.size() > kMaxNameLength || name_bytes_ > kMaxNameBytes) {
    return false;
  }
  name_bytes_ += name.size();
  nodes_.push_back({names_.Keep(name), static_cast<uint32_t>(name.size()), variable});
  return true;
}

void SymbolTable::Merge(SymbolTable&& other) {
  names_.Merge(std::move(other.names_));
  name_bytes_ += other.name_bytes_;
  areas_.insert(areas_.end(), other.areas_.begin(), other.areas_.end());
  nodes_.insert(nodes_.begin(), other.nodes_.rbegin(), other.nodes_.rend());
  other = {};
  std::ranges::stable_sort(nodes_, kLessNoCase, &BrowseNode::name);
}

size_t SymbolTable::FindNodeIndex(std::string_view name) const {
  return std::ranges::lower_bound(nodes_, name, kLessNoCase, &BrowseNode::name) - nodes_.begin();
}

const BrowseNode* SymbolTable::FindNode(std::string_view name) const {
  const size_t index = FindNodeIndex(name);
  return index < size() && EqualsNoCase(nodes_[index].name(), name) ? &nodes_[index] : nullptr;
}

const V3AreaEntry* SymbolTable::FindArea(uint32_t type_interface) const {
  const auto found = std::ranges::find(areas_, type_interface, &V3AreaEntry::type_interface);
  return found != areas_.end() ? &*found : nullptr;
}

}  // namespace obrinda::v3
