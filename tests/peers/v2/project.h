// What runs on a stand-in V2 controller: variables with their types and places.
//
//   Project project{.variables = {{"Main.counter", Scalar(kDint)},
//                                 {"Main.table", ArrayOf(Scalar(kInt), {{0, 99}})},
//                                 {"Main.lamp", Scalar(kBit), kReadWrite, BitAt(kOutputs, 2,
//                                 15)}}};
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace obrinda::peers::v2 {

// A client tells the plain types by their names; only the classes with a number mean something.
// clang-format off
enum TypeClass : uint32_t {
  kBool, kBit, kByte, kWord, kDword, kSint, kInt, kDint, kString = 8, kArray = 9, kEnum,
  kStruct = 11, kReal, kPointer = 13, kLreal, kUsint, kUint, kUdint, kTime, kDate, kTimeOfDay,
  kOpaque = 21, kDateAndTime, kReference = 23,
};
// clang-format on

enum Access : char { kNoAccess = 'n', kReadOnly = 'r', kWriteOnly = 'w', kReadWrite = 'b' };

// "%M", "%I", "%Q", and where the variables lie that have no place of their own.
enum Area : uint16_t { kMarkers, kInputs, kOutputs, kData };

struct Address {
  uint16_t area = kMarkers;
  uint32_t offset = 0;  // in bytes, but in bits for a bit
};

inline constexpr uint32_t kBitsPerWord = 16;

constexpr Address BitAt(Area area, uint32_t word, uint32_t bit) {
  return {area, word * kBitsPerWord + bit};
}

struct Type;
using TypeRef = std::shared_ptr<const Type>;

struct Bounds {
  int32_t lower = 0;
  int32_t upper = 0;
};

struct Member {
  std::string name;
  TypeRef type;
};

struct Type {
  TypeClass type_class = kBool;
  uint32_t size = 0;  // 0 for a bit
  std::string name;
  TypeRef element;
  std::vector<Bounds> bounds;
  std::vector<Member> members;
};

// kBool takes a byte and kBit a bit; both are named "BOOL".
TypeRef Scalar(TypeClass type_class);
// Has room for so many characters and a NUL.
TypeRef StringOf(uint32_t characters);
TypeRef ArrayOf(TypeRef element, std::vector<Bounds> bounds);
// The members follow each other without gaps. They are no symbols of their own.
TypeRef StructOf(std::string name, std::vector<Member> members);

struct Variable {
  std::string name;
  TypeRef type;
  Access access = kReadWrite;
  std::optional<Address> at;
};

struct Project {
  std::vector<Variable> variables;
  std::string name = "Plant.pro";
  // Without one it is worked out from the name and the variables, and so changes with them.
  std::optional<uint32_t> id;
  // What the identity tells besides.
  uint32_t date = 0x05060708;
  std::array<std::string, 4> texts{"Title", "1.0", "Author", "Description"};
};

// "Main.v0", "Main.v1" and so on, all DINT.
Project NumberedProject(int count, const std::string& prefix = "Main.v");

// Gives the project its id, and each variable its place, where they have none.
Project Linked(Project project);

}  // namespace obrinda::peers::v2
