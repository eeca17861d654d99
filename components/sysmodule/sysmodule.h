// Loads libraries and finds their functions. Any thread; needs no started runtime.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// ".dll" is added to a name that lacks it. ERR_NO_OBJECT when the library can't be loaded.
Handle SysModuleLoad(const char* name, ResultCode* result);
ResultCode SysModuleUnload(Handle module);
ResultCode SysModuleGetFunctionPointer(Handle module, const char* name, ApiFunction* function);

}  // namespace obrinda
