// What runs on a stand-in V3 controller: applications, and variables with their types.
//
//   const TypeRef motor = StructOf({{"on", Scalar(kBool)}, {"speed", Scalar(kReal)}});
//   Project project{.variables = {{"App.Main.counter", Scalar(kDint)},
//                                 {"App.Main.motors", ArrayOf(motor, {{1, 3}})}}};
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace obrinda::peers::v3 {

// clang-format off
enum TypeClass : uint32_t {
  kBool, kBit, kByte, kWord, kDword, kLword, kSint, kInt, kDint, kLint, kUsint, kUint, kUdint,
  kUlint, kReal, kLreal, kString, kWstring, kTime, kDate, kDateAndTime, kTimeOfDay, kPointer,
  kReference, kEnum = 25, kArray = 26, kStruct = 28, kLtime = 37,
};
// clang-format on

enum Access : uint32_t { kNoAccess, kReadOnly, kWriteOnly, kReadWrite };

struct Type;
using TypeRef = std::shared_ptr<const Type>;

struct Bounds {
  int32_t lower = 0;
  int32_t upper = 0;
};

struct Member {
  std::string name;
  TypeRef type;
  Access access = kReadWrite;
  uint32_t offset = 0;  // set by StructOf
};

struct Type {
  TypeClass type_class = kBool;
  uint32_t size = 0;
  uint32_t alignment = 1;
  TypeRef element;
  std::vector<Bounds> bounds;
  std::vector<Member> members;
};

TypeRef Scalar(TypeClass type_class);
// Both have room for so many characters and a NUL.
TypeRef StringOf(uint32_t characters);
TypeRef WideStringOf(uint32_t characters);
TypeRef ArrayOf(TypeRef element, std::vector<Bounds> bounds);
// Each member lies at a multiple of its own alignment.
TypeRef StructOf(std::vector<Member> members);

struct Variable {
  // The application's name first, then the branches, joined by dots.
  std::string name;
  TypeRef type;
  Access access = kReadWrite;
};

enum RunState : uint32_t { kRunning = 1, kStopped = 2, kHalted = 3 };

struct Application {
  std::string name;
  RunState state = kRunning;
  // In the order of the records that the library fills.
  std::array<std::string, 5> project_texts{"Plant", "Title", "1.0", "Author", "Description"};
  std::array<std::string, 5> application_texts{"first", "second", "third", "fourth", "fifth"};
  uint32_t application_value = 0x01020304;
};

struct Project {
  std::vector<Variable> variables;
  // Those that only the variables name are added, with the defaults.
  std::vector<Application> applications;
};

// "App.Main.v0", "App.Main.v1" and so on, all DINT.
Project NumberedProject(int count, const std::string& prefix = "App.Main.v");

}  // namespace obrinda::peers::v3
