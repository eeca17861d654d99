// The variables of a V3 controller, one node for each variable, element and member, sorted by name.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/text_pool.h"

namespace obrinda::v3 {

enum TypeClass : uint32_t {
  kClassArray = 26,
  kClassStructure = 28,
  // Of a variable that the controller refused to put into a list.
  kClassNone = 39,
};

// How the controller names a type.
struct TypeReference {
  uint32_t interface = 0;
  uint32_t node = 0;
};

// All that is known of a variable or of a structure's member but its name.
struct VarDescription {
  uint32_t type_class = 0;
  uint32_t access = 0;  // 1 read, 2 write, 3 both.
  uint32_t size = 0;
  TypeReference type;
  // For address resolution. A member's offset counts from the start of its structure.
  uint32_t area = 0;
  uint32_t offset = 0;
};

struct BrowseNode {
  std::string_view name() const { return {text, length}; }

  const char* text;  // The full name, terminated.
  uint32_t length;
  VarDescription variable;
};

// What the controller wants to see again when variables of that interface are defined by address.
struct V3AreaEntry {
  uint32_t type_interface = 0;
  std::array<uint8_t, 16> bytes{};
};

// Filled in any order and then sorted once.
class SymbolTable {
 public:
  // No real project comes near these; they end a tree that a controller makes up as it goes.
  static constexpr size_t kMaxNodes = 4'000'000;
  static constexpr size_t kMaxNameLength = 4096;
  static constexpr size_t kMaxNameBytes = size_t{256} << 20;

  // Appends. False beyond one of the limits.
  [[nodiscard]] bool InsertNode(std::string_view name, const VarDescription& variable);
  void AddArea(const V3AreaEntry& area) { areas_.push_back(area); }
  // Takes over the other's nodes and areas, and sorts. Of equal names the newest comes first. No
  // name of either table moves.
  void Merge(SymbolTable&& other);

  size_t size() const { return nodes_.size(); }
  std::span<BrowseNode> nodes() { return nodes_; }
  std::span<const BrowseNode> nodes() const { return nodes_; }

  // The first node whose name is not less than the given one, whatever its case; size() if none.
  size_t FindNodeIndex(std::string_view name) const;
  const BrowseNode* FindNode(std::string_view name) const;
  const V3AreaEntry* FindArea(uint32_t type_interface) const;

 private:
  std::vector<BrowseNode> nodes_;
  std::vector<V3AreaEntry> areas_;
  TextPool names_;
  size_t name_bytes_ = 0;
};

}  // namespace obrinda::v3
