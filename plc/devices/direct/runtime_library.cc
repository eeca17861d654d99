#include "plc/devices/direct/runtime_library.h"

#include "components/sysmodule/sysmodule.h"

namespace obrinda::direct {

ResultCode RuntimeLibrary::Load() {
  ResultCode result = ERR_OK;
  const Handle module = SysModuleLoad(kLibraryName, &result);
  if (!IsValid(module)) return result;

  const auto find = [module]<typename Function>(const char* name, Function*& entry) {
    ApiFunction function = nullptr;
    SysModuleGetFunctionPointer(module, name, &function);
    entry = reinterpret_cast<Function*>(function);
  };
  find("SymGetAllSymbols", SymGetAllSymbols);
  find("SymDefineVarList", SymDefineVarList);
  find("SymDeleteVarList", SymDeleteVarList);
  find("SymGetValueList", SymGetValueList);
  find("SymReadVarList", SymReadVarList);
  find("SymWriteVarList", SymWriteVarList);
  find("CtrlControllerStatus", CtrlControllerStatus);
  find("CtrlGetIdentity", CtrlGetIdentity);
  find("SymGetIdentity", SymGetIdentity);
  return ERR_OK;
}

}  // namespace obrinda::direct
