// A component in a module of its own. It looks up "ProbeObserver", if a test offers that, and hands
// it every hook. PROBE_FAILS in the environment names a routine that is to fail, and
// PROBE_DEFERS makes it defer the start.
#include <cstdlib>
#include <cstring>

#include "obrinda/component.h"

namespace {

ComponentInitRecord g_manager;
ApiFunction g_observer = nullptr;

ResultCode Outcome(const char* routine) {
  const char* failing = std::getenv("PROBE_FAILS");
  return failing != nullptr && std::strcmp(failing, routine) == 0 ? ERR_EXHAUSTED : ERR_OK;
}

int32_t ProbeAnswer() { return 42; }

ResultCode Export() {
  g_manager.CMRegisterAPI("ProbeAnswer", reinterpret_cast<ApiFunction>(ProbeAnswer), 0, 0);
  return Outcome("export");
}

ResultCode Import() {
  g_manager.CMGetAPI("ProbeObserver", &g_observer, 0);
  return Outcome("import");
}

ResultCode OnHook(uint32_t hook, uintptr_t first, uintptr_t second) {
  if (hook == CH_INIT && std::getenv("PROBE_DEFERS")) *reinterpret_cast<int32_t*>(first) = 1;
  if (g_observer != nullptr) reinterpret_cast<ComponentHook>(g_observer)(hook, first, second);
  return ERR_OK;
}

}  // namespace

extern "C" OBRINDA_API ResultCode ComponentEntry(ComponentInitRecord* record) {
  g_manager = *record;
  record->component_id = 0x2000;
  record->ExportFunctions = Export;
  record->ImportFunctions = Import;
  record->GetVersion = []() -> uint32_t { return 0x01020304; };
  record->HookFunction = OnHook;
  return Outcome("entry");
}
