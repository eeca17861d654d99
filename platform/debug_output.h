// The debug output. It goes where the environment variable OBRINDA_DEBUG_OUTPUT says: to "stderr",
// to the end of a file, or nowhere when the variable is unset.
#pragma once

#include <string_view>

namespace obrinda::platform {

// Reads the variable anew. Only the first write reads it by itself, since the host may be changing
// its environment while our threads print.
void SelectDebugOutput();

// Each byte stands for the character of the same value, and is written as UTF-8. Texts of different
// threads are not mixed.
void WriteDebugOutput(std::string_view text);

}  // namespace obrinda::platform
