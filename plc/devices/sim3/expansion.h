// From the variables of a symbol configuration to symbols: one for each variable, and one for each
// member and element inside it.
#pragma once

#include <string>

#include "plc/devices/sim3/symbol_config.h"
#include "support/symbol_list.h"

namespace obrinda::sim3 {

// A few lines of a file can describe any number of symbols. No real project comes near these.
inline constexpr uint32_t kMaxSymbols = 2'000'000;
inline constexpr size_t kMaxTextBytes = size_t{256} << 20;  // The names and type names of all.
inline constexpr size_t kMaxNesting = 100;

// The variables come last to first, each followed by what it contains, also last to first. False,
// with the reason, for a type that is missing or contains itself, and beyond a limit.
bool ExpandSymbols(const SymbolConfig& config, bool expand_simple_arrays, SymbolList* symbols,
                   std::string* reason);

}  // namespace obrinda::sim3
