// Libraries that are loaded while the program runs.
#pragma once

#include <string_view>

namespace obrinda::platform {

struct Module;
using ModuleFunction = void (*)();

// "X.dll" stands for libX.so, else X.so. A name without a folder is looked for where the system
// keeps its libraries, then beside the program. Null when it can't be loaded.
Module* OpenModule(std::string_view name);
// Once for each successful OpenModule.
void CloseModule(Module* module);
// Null when the module exports no such function.
ModuleFunction FindModuleFunction(Module* module, const char* name);

}  // namespace obrinda::platform
