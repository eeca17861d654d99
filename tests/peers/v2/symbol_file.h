// Writes the ".SDB" symbol file of a project.
#pragma once

#include "tests/peers/common/packing.h"
#include "tests/peers/v2/project.h"

namespace obrinda::peers::v2 {

struct SymbolFileStyle {
  // 16 is the least; from 20 on the header holds the CRC, from 24 on the file's size too.
  uint32_t header_size = 24;
  uint32_t revision = 1;
  // A section of an unknown kind goes ahead of each of the two.
  bool foreign_sections = false;
  // Each section begins with a record of an unknown kind, which costs a type id and a symbol.
  bool foreign_records = false;
};

// The variables keep their order. Types are numbered as they are met, their parts first.
Octets WriteSymbolFile(Project project, const SymbolFileStyle& style = {});

}  // namespace obrinda::peers::v2
