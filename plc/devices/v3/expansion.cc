#include "plc/devices/v3/expansion.h"

#include <algorithm>

namespace obrinda::v3 {
namespace {

bool IsComposite(const VarDescription& variable) {
  return variable.type_class == kClassArray || variable.type_class == kClassStructure;
}

// Stops counting beyond what a table can hold.
uint64_t CountElements(std::span<const Bounds> dimensions) {
  uint64_t count = dimensions.empty() ? 0 : 1;
  for (const Bounds& bounds : dimensions) {
    const int64_t length = std::max<int64_t>(int64_t{bounds.upper} - bounds.lower + 1, 0);
    count = std::min<uint64_t>(count * length, SymbolTable::kMaxNodes + 1);
  }
  return count;
}

// Counts like an odometer: the last index runs fastest.
void Advance(std::span<int32_t> indexes, std::span<const Bounds> dimensions) {
  for (size_t i = dimensions.size(); i-- > 0;) {
    if (indexes[i] < dimensions[i].upper) {
      ++indexes[i];
      return;
    }
    indexes[i] = dimensions[i].lower;
  }
}

class Expansion {
 public:
  Expansion(SymbolTable* table, const TypeSource& describe, ExpansionOptions options)
      : table_(*table), describe_(describe), options_(options) {}

  bool Run() {
    for (uint32_t i = 0; i < table_.size(); ++i) {
      if (IsComposite(table_.nodes()[i].variable)) pending_.push_back({.node = i, .depth = 0});
    }
    while (!pending_.empty()) {
      const Pending next = pending_.back();
      pending_.pop_back();
      enclosing_.resize(next.depth);
      // A copy, since the nodes move as the table grows.
      if (!Expand(BrowseNode(table_.nodes()[next.node]))) return false;
    }
    return true;
  }

 private:
  struct Pending {
    uint32_t node;
    uint32_t depth;
  };

  bool Expand(const BrowseNode& node) {
    const V3TypeDesc* type = describe_(node.variable.type);
    if (type == nullptr) return true;
    if (Encloses(type)) return false;
    enclosing_.push_back(type);
    return node.variable.type_class == kClassArray ? AddElements(node, *type)
                                                   : AddMembers(node, *type);
  }

  bool Encloses(const V3TypeDesc* type) const {
    return std::ranges::find(enclosing_, type) != enclosing_.end();
  }

  bool AddElements(const BrowseNode& array, const V3TypeDesc& type) {
    if (type.type_class != kClassArray) return true;
    const TypeReference reference{array.variable.type.interface, type.element_type_node};
    const V3TypeDesc* element_type = describe_(reference);
    if (element_type == nullptr) return true;
    if (Encloses(element_type)) return false;
    const bool of_structures = element_type->type_class == kClassStructure;
    if (!of_structures && !options_.simple_arrays) return true;
    if (type.dimension_count > V3TypeDesc::kMaxDimensions) return true;

    const auto dimensions = std::span(type.bounds).first(type.dimension_count);
    const uint64_t count = CountElements(dimensions);
    if (count > SymbolTable::kMaxNodes - table_.size()) return false;

    VarDescription element{.type_class = element_type->type_class,
                           .access = array.variable.access,
                           .size = element_type->size,
                           .type = reference};
    std::array<int32_t, V3TypeDesc::kMaxDimensions> indexes{};
    std::ranges::transform(dimensions, indexes.begin(), &Bounds::lower);
    for (uint32_t n = 0; n < count; ++n, Advance(indexes, dimensions)) {
      name_ = array.name();
      for (size_t i = 0; i < dimensions.size(); ++i) {
        name_.append(i == 0 ? "[" : ",").append(std::to_string(indexes[i]));
      }
      name_ += ']';
      if (!Add(element, array.variable, n * element.size, of_structures)) return false;
    }
    return true;
  }

  bool AddMembers(const BrowseNode& structure, const V3TypeDesc& type) {
    return std::ranges::all_of(type.members, [&](const Member& member) {
      name_.assign(structure.name()).append(".").append(member.name);
      return Add(member.variable, structure.variable, member.variable.offset,
                 IsComposite(member.variable));
    });
  }

  // Makes the node called name_, which lies `offset` bytes into its parent.
  bool Add(VarDescription variable, const VarDescription& parent, uint32_t offset, bool expand) {
    variable.area = options_.with_addresses ? parent.area : 0;
    variable.offset = options_.with_addresses ? parent.offset + offset : 0;
    if (expand) {
      pending_.push_back({.node = static_cast<uint32_t>(table_.size()),
                          .depth = static_cast<uint32_t>(enclosing_.size())});
    }
    return table_.InsertNode(name_, variable);
  }

  SymbolTable& table_;
  const TypeSource& describe_;
  const ExpansionOptions options_;
  std::vector<Pending> pending_;
  // The types from a variable of the tree down to the node at hand.
  std::vector<const V3TypeDesc*> enclosing_;
  std::string name_;
};

}  // namespace

bool ExpandNodes(SymbolTable* table, const TypeSource& describe, ExpansionOptions options) {
  return Expansion(table, describe, options).Run();
}

}  // namespace obrinda::v3
