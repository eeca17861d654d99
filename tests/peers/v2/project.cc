/*
 * Builds type descriptions as shared, immutable objects and turns a list of variables into a
 * project with addresses and an id. The builders work out each type's size and name from its
 * parts, and Linked then relies on those sizes to lay out the data area. The id is a checksum over
 * the result, so places have to be settled before it is taken.
 */
#include "tests/peers/v2/project.h"

#include <map>
#include <utility>

#include "tests/peers/common/crc32.h"

namespace obrinda::peers::v2 {
namespace {

TypeRef Share(Type type) { return std::make_shared<const Type>(std::move(type)); }

// Hands out the data area from its start. Bits share a word until it is full.
class Allocator {
 public:
  Address Take(uint32_t size) {
    if (size != 0) return {kData, TakeBytes(size)};
    // True at the start and after every 16th bit. With 4 bytes taken, the first bit claims bytes 4
    // and 5 and gets bit offset 4 / 2 * 16 = 32, and the next one 33.
    if (next_bit_ % kBitsPerWord == 0) next_bit_ = TakeBytes(2) / 2 * kBitsPerWord;
    return {kData, next_bit_++};
  }

 private:
  // Odd sizes are padded, so each offset handed out is even: a BOOL at 0 moves the next variable
  // to 2. The division by 2 in Take depends on that.
  uint32_t TakeBytes(uint32_t size) { return std::exchange(next_, next_ + size + size % 2); }

  uint32_t next_ = 0;
  uint32_t next_bit_ = 0;
};

// Reads each variable's place without a check, so all of them must have one by now. The date and
// the texts do not count.
uint32_t Fingerprint(const Project& project) {
  Octets summary;
  Packer out(summary);
  out.Text(project.name);
  for (const Variable& variable : project.variables) {
    out.Text(variable.name).Text(variable.type->name).U32(variable.type->size).U8(variable.access);
    out.U16(variable.at->area).U32(variable.at->offset);
  }
  // Never 0, which stands for no project, and not negative where a client takes it as signed.
  return Crc32(summary) % INT32_MAX + 1;
}

}  // namespace

TypeRef Scalar(TypeClass type_class) {
  static const std::map<TypeClass, std::pair<uint32_t, const char*>> kScalars = {
      {kBool, {1, "BOOL"}},     {kBit, {0, "BOOL"}},       {kByte, {1, "BYTE"}},
      {kWord, {2, "WORD"}},     {kDword, {4, "DWORD"}},    {kSint, {1, "SINT"}},
      {kInt, {2, "INT"}},       {kDint, {4, "DINT"}},      {kEnum, {2, "ENUM"}},
      {kReal, {4, "REAL"}},     {kLreal, {8, "LREAL"}},    {kPointer, {4, "POINTER"}},
      {kUsint, {1, "USINT"}},   {kUint, {2, "UINT"}},      {kUdint, {4, "UDINT"}},
      {kTime, {4, "TIME"}},     {kDate, {4, "DATE"}},      {kTimeOfDay, {4, "TOD"}},
      {kOpaque, {4, "OPAQUE"}}, {kDateAndTime, {4, "DT"}}, {kReference, {4, "REF"}}};
  const auto& [size, name] = kScalars.at(type_class);
  return Share({type_class, size, name});
}

TypeRef StringOf(uint32_t characters) { return Share({kString, characters + 1, "STRING"}); }

TypeRef ArrayOf(TypeRef element, std::vector<Bounds> bounds) {
  uint32_t size = element->size;
  std::string ranges;
  for (const Bounds& range : bounds) {
    // Widened first, as the span of two int32_t bounds may not fit in 32 bits. An INT array over
    // 0..99 takes 2 * 100 = 200 bytes, and further dimensions multiply on.
    size *= int64_t{range.upper} - range.lower + 1;
    if (!ranges.empty()) ranges += ',';
    ranges += std::to_string(range.lower) + ".." + std::to_string(range.upper);
  }
  std::string name = "ARRAY [" + ranges + "] OF " + element->name;
  return Share({kArray, size, std::move(name), std::move(element), std::move(bounds)});
}

TypeRef StructOf(std::string name, std::vector<Member> members) {
  Type type{.type_class = kStruct, .name = std::move(name), .members = std::move(members)};
  for (const Member& member : type.members) type.size += member.type->size;
  return Share(std::move(type));
}

Project NumberedProject(int count, const std::string& prefix) {
  const TypeRef dint = Scalar(kDint);
  Project project;
  for (int i = 0; i < count; ++i) project.variables.push_back({prefix + std::to_string(i), dint});
  return project;
}

Project Linked(Project project) {
  Allocator data;
  for (Variable& variable : project.variables) {
    // A place given by hand is kept and takes nothing from the allocator.
    if (!variable.at) variable.at = data.Take(variable.type->size);
  }
  if (!project.id) project.id = Fingerprint(project);
  return project;
}

}  // namespace obrinda::peers::v2
