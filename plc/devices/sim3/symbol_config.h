// The XML symbol configuration of a V3 project: its types, and the variables that use them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/bytes.h"

namespace obrinda::sim3 {

inline constexpr size_t kMaxDimensions = 3;

struct Member {
  std::string type;
  std::string name;
};

// Both inclusive.
struct Bounds {
  int32_t lower = 0;
  int32_t upper = 0;
};

struct Type {
  enum class Kind : uint8_t { kSimple, kStructure, kArray };

  Kind kind = Kind::kSimple;
  std::string iec_name;
  uint32_t size = 0;
  uint32_t code = 0;
  std::vector<Member> members;
  std::string element_type;
  std::vector<Bounds> dimensions;
};

struct Variable {
  std::string name;  // With its folders.
  std::string type;
  char access = 'n';
};

struct SymbolConfig {
  std::unordered_map<std::string, Type> types;  // The first of each name.
  std::vector<Variable> variables;              // In the order of the file.
};

// False unless the document is whole and has the expected elements and attributes. Where it is
// refused for passing a limit, `reason` says so.
bool ParseSymbolConfig(ByteView document, SymbolConfig* config, std::string* reason);

}  // namespace obrinda::sim3
