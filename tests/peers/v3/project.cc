#include "tests/peers/v3/project.h"

#include <algorithm>
#include <utility>

namespace obrinda::peers::v3 {
namespace {

uint32_t SizeOf(TypeClass type_class) {
  const auto among = [type_class](std::initializer_list<TypeClass> classes) {
    return std::ranges::find(classes, type_class) != classes.end();
  };
  if (among({kBool, kBit, kByte, kSint, kUsint})) return 1;
  if (among({kWord, kInt, kUint, kEnum})) return 2;
  if (among({kLword, kLint, kUlint, kLreal, kLtime})) return 8;
  return 4;
}

uint32_t RoundUp(uint32_t size, uint32_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

TypeRef Share(Type type) { return std::make_shared<const Type>(std::move(type)); }

}  // namespace

TypeRef Scalar(TypeClass type_class) {
  return Share({type_class, SizeOf(type_class), SizeOf(type_class)});
}

TypeRef StringOf(uint32_t characters) { return Share({kString, characters + 1, 1}); }

TypeRef WideStringOf(uint32_t characters) { return Share({kWstring, 2 * (characters + 1), 2}); }

TypeRef ArrayOf(TypeRef element, std::vector<Bounds> bounds) {
  uint32_t size = element->size;
  for (const Bounds& range : bounds) size *= int64_t{range.upper} - range.lower + 1;
  const uint32_t alignment = element->alignment;
  return Share({kArray, size, alignment, std::move(element), std::move(bounds)});
}

TypeRef StructOf(std::vector<Member> members) {
  Type type{.type_class = kStruct, .members = std::move(members)};
  for (Member& member : type.members) {
    member.offset = RoundUp(type.size, member.type->alignment);
    type.size = member.offset + member.type->size;
    type.alignment = std::max(type.alignment, member.type->alignment);
  }
  type.size = RoundUp(type.size, type.alignment);
  return Share(std::move(type));
}

Project NumberedProject(int count, const std::string& prefix) {
  const TypeRef dint = Scalar(kDint);
  Project project;
  for (int i = 0; i < count; ++i) project.variables.push_back({prefix + std::to_string(i), dint});
  return project;
}

}  // namespace obrinda::peers::v3
