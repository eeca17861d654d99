#include "components/sysmodule/sysmodule.h"

#include <string>

#include "components/cm/component.h"
#include "platform/module.h"

namespace obrinda {
namespace {

// Of a library with its extension, and of a function.
constexpr size_t kMaxNameLength = 99;

platform::Module* Open(std::string name) {
  const auto contains = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (!contains(".dll") && !contains(".DLL")) name += ".dll";
  return name.size() <= kMaxNameLength ? platform::OpenModule(name) : nullptr;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(SysModuleLoad),
    OBRINDA_FUNCTION(SysModuleUnload),
    OBRINDA_FUNCTION(SysModuleGetFunctionPointer),
};
constexpr Component kSysModule{.id = ComponentId::kSysModule, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysModule__Entry(ComponentInitRecord* record) {
  return Attach<kSysModule>(record);
}

Handle SysModuleLoad(const char* name, ResultCode* result) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  platform::Module* module = CatchingExhaustion(nullptr, [name] { return Open(name); });
  if (module == nullptr) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
  return Answer(module, result, ERR_OK);
}

ResultCode SysModuleUnload(Handle module) {
  if (!IsValid(module)) return ERR_PARAMETER;
  platform::CloseModule(static_cast<platform::Module*>(module));
  return ERR_OK;
}

ResultCode SysModuleGetFunctionPointer(Handle module, const char* name, ApiFunction* function) {
  if (!IsValid(module) || function == nullptr) return ERR_PARAMETER;
  *function = nullptr;
  if (name == nullptr || std::strlen(name) > kMaxNameLength) return ERR_FAILED;
  *function = platform::FindModuleFunction(static_cast<platform::Module*>(module), name);
  return *function != nullptr ? ERR_OK : ERR_FAILED;
}

}  // namespace obrinda
