#include "plc/devices/v3/symbol_messages.h"

#include <algorithm>
#include <utility>

namespace obrinda::v3 {
namespace {

enum Tag : uint32_t {
  kTagBrowseResult = 0x14,
  kTagArea = 0x1F,
  kTagBranch = 0x30,
  kTagLeaf = 0x31,
  kTagStartIndex = 0x32,
  kTagTypeReference = 0x33,
  kTagTypeClass = 0x35,
  kTagTypeShape = 0x36,
  kTagTypeResult = 0x37,
  kTagAreaEntry = 0x38,
  kTagTypeInterface = 0x39,
  kTagWithAddresses = 0x40,
  kTagOffset = 0x42,
  kTagType = 0xB4,
};

std::string_view DecodeSizedText(ByteReader& in) { return in.Text(in.U16()); }

V3AreaEntry DecodeAreaEntry(ByteReader& in) {
  V3AreaEntry area{.type_interface = in.U32()};
  std::ranges::copy(in.Bytes(area.bytes.size()), area.bytes.begin());
  return area;
}

// A variable of the tree, or a member of a structure.
Children::Leaf DecodeLeaf(TagWalk& tags) {
  ByteReader& in = tags.content();
  const uint16_t name_size = in.U16();
  Children::Leaf leaf{.variable = {.type_class = in.U32(), .access = in.U32(), .size = in.U32()}};
  leaf.name = in.Text(name_size);
  if (in.remaining() >= sizeof(TypeReference)) {
    tags.SkipFill();
    leaf.variable.type = {.interface = in.U32(), .node = in.U32()};
  }
  return leaf;
}

// Answers the number of members that are to follow.
uint32_t DecodeShape(ByteReader& in, V3TypeDesc* type) {
  const uint32_t plain_size = in.U32();
  const uint32_t structure_size = in.U32();
  type->size = type->type_class == kClassStructure ? structure_size : plain_size;
  if (type->type_class == kClassArray) {
    type->element_type_node = in.U32();
    type->dimension_count = in.U16();
    for (Bounds& bounds : type->bounds) bounds = {.lower = in.I32(), .upper = in.I32()};
  }
  return type->type_class == kClassStructure ? in.U32() : 0;
}

}  // namespace

std::optional<Roots> DecodeRoots(const Reply& reply) {
  Roots roots;
  TagWalk tags(reply);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    switch (tags.id()) {
      case kTagBrowseResult:
        roots.result = in.U16();
        break;
      case kTagBranch:
        roots.branches.push_back({.name = std::string(DecodeSizedText(in))});
        break;
      case kTagAreaEntry:
        roots.areas.push_back(DecodeAreaEntry(in));
        if (roots.branches.size() >= roots.areas.size()) {
          roots.branches.back().type_interface = roots.areas.back().type_interface;
        }
        break;
    }
  }
  return tags.IfOk(std::move(roots));
}

void EncodeBrowse(Request& request, const Branch& branch, uint32_t start, bool with_addresses) {
  if (with_addresses) request.U32Tag(kTagWithAddresses, 1);
  request.U32Tag(kTagTypeInterface, branch.type_interface).U32Tag(kTagStartIndex, start);
  request.SizedTextTag(kTagBranch, branch.name);
}

std::optional<Children> DecodeChildren(const Reply& reply) {
  Children children;
  TagWalk tags(reply);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    switch (tags.id()) {
      case kTagBrowseResult:
        children.more |= in.U16() == kResultMore;
        break;
      case kTagBranch:
        children.branches.push_back(DecodeSizedText(in));
        break;
      case kTagLeaf:
        children.leaves.push_back(DecodeLeaf(tags));
        break;
      case kTagArea:
        if (children.leaves.empty()) {
          children.earlier_area = in.U32();
        } else {
          children.leaves.back().variable.area = in.U32();
        }
        break;
    }
  }
  return tags.IfOk(std::move(children));
}

void EncodeTypeRequest(Request& request, TypeReference type, bool with_addresses) {
  if (with_addresses) request.U32Tag(kTagWithAddresses, 1);
  request.Open(kTagTypeReference).U32(type.interface).U32(type.node).Close(kTagTypeReference);
}

std::optional<TypeAnswer> DecodeType(const Reply& reply) {
  TypeAnswer answer;
  std::optional<V3TypeDesc>& type = answer.description;
  uint32_t members_due = 0;
  VarDescription* member = nullptr;  // The one that an area or an offset belongs to.

  TagWalk tags(reply, kTagType);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == kTagTypeResult) {
      answer.result = in.U16();
    } else if (tags.id() == kTagTypeClass) {
      type = V3TypeDesc{.type_class = static_cast<uint16_t>(in.U32())};
      members_due = 0;
      member = nullptr;
    } else if (tags.id() == kTagTypeShape && type) {
      members_due = DecodeShape(in, &*type);
    } else if (tags.id() == kTagLeaf) {
      member = nullptr;
      if (members_due == 0) continue;
      --members_due;
      const Children::Leaf leaf = DecodeLeaf(tags);
      type->members.push_back({std::string(leaf.name), leaf.variable});
      member = &type->members.back().variable;
    } else if (tags.id() == kTagArea && member != nullptr) {
      member->area = in.U32();
      member->offset = 0;
    } else if (tags.id() == kTagOffset && member != nullptr) {
      member->offset = in.U32();
    }
  }
  if (answer.result != ERR_OK) {
    type.reset();
  } else if (members_due != 0) {
    tags.Fail();
  }
  return tags.IfOk(std::move(answer));
}

}  // namespace obrinda::v3
