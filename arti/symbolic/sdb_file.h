// The reader of ".SDB", the binary symbol file of a V2 project. Time and memory are linear in the
// size of the image, whatever it holds.
#pragma once

#include <optional>
#include <string>

#include "arti/symbolic/type_list.h"
#include "support/bytes.h"
#include "support/symbol_list.h"

namespace obrinda::symbolic {

// Room for some two million symbols.
inline constexpr size_t kMaxSymbolFileSize = size_t{128} << 20;

// Definitions can add this many to a file's symbols before the array has to grow.
inline constexpr size_t kSpareSymbols = 1024;

struct SymbolFile {
  uint32_t project_id = 0;
  SymbolList symbols;  // In the order of the file. Also keeps the texts of the types.
  TypeList types;
  // Records of unknown kinds, which keep their place as a type or a symbol that stands for nothing.
  uint32_t placeholder_types = 0;
  uint32_t placeholder_symbols = 0;
};

// Whether the file size and the checksum in the header count, where it has them.
enum class Seal { kVerify, kIgnore };

std::optional<SymbolFile> ParseSymbolFile(ByteView image, Seal seal);

// The path up to the last '.' of its file name; all of it when that has none.
std::string WithoutExtension(std::string_view path);

}  // namespace obrinda::symbolic
