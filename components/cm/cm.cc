// The manager as a component: the functions that it offers by name.
#include "components/cm/cm.h"

#include "components/cm/cmutl.h"
#include "components/cm/component.h"
#include "components/cm/component_list.h"
#include "components/cm/lifecycle.h"

namespace obrinda {
namespace {

// An adapter for the record of cmaddcomponent, which has the fields one by one where
// CMAddComponent takes a structure. Words 0 to 3 are name, id, version and the pointer to the
// result, and the wrapper writes the handle to word 4. Reordering or adding parameters would
// therefore move the fields for every caller. The component is entered with the state
// kEntryCalled.
Handle AddProgramComponent(const char* name, ComponentId id, uint32_t version, ResultCode* result) {
  const ComponentInfo info{
      .id = id, .name = name, .version = version, .state = ComponentStatus::kEntryCalled};
  return CMAddComponent(&info, result);
}

// The unused parameter stands for the one input word of the record. It keeps the result in word 1;
// without it the wrapper would write the result over word 0.
ResultCode Shutdown(Word) { return CMSetExit(); }

// Some functions are listed twice, such as cmutlstricmp and CMUtlStrICmp: the lower-case row takes
// a record, the other is the plain C function. For a wrapper the parameter list of the function is
// also the layout of its record, so changing one breaks the programs that call it. Rows without a
// signature and version, among them all those of the macro, carry 0 for both. The macro takes the
// name from the function itself, so renaming a function also renames its entry.
constexpr ApiEntry kApi[] = {
    Wrapper<CMUnloadComponent>("cmunloadcomponent"),
    Wrapper<CMLoadComponent>("cmloadcomponent"),
    Wrapper<AddProgramComponent>("cmaddcomponent", 0x0BB7EC56, kRuntimeVersion),
    Wrapper<CMGetComponentByName>("cmgetcomponentbyname", 0xE4A05064, kRuntimeVersion),
    Wrapper<CMExitComponent>("cmexitcomponent", 0xC265517D, kRuntimeVersion),
    Wrapper<CMUtlStrICmp>("cmutlstricmp", 0xF3161529, kRuntimeVersion),
    Wrapper<CMInitComponent>("cminitcomponent", 0x623FEC42, kRuntimeVersion),
    Wrapper<Shutdown>("cmshutdown", 0x28C83A52, kRuntimeVersion),
    Wrapper<CMRemoveComponent>("cmremovecomponent", 0xBDA9F58B, kRuntimeVersion),
    Wrapper<CMUtlcwstrcpy>("cmutlcwstrcpy", 0x09DB4923, kRuntimeVersion),
    Wrapper<CMUtlSafeStrCpy>("cmutlsafestrcpy", 0x3FA82CA4, kRuntimeVersion),
    Wrapper<CMUtlwstrcpy>("cmutlwstrcpy", 0x45101A09, kRuntimeVersion),

    OBRINDA_FUNCTION(CMInit),
    OBRINDA_FUNCTION(CMInit2),
    OBRINDA_FUNCTION(CMInitEnd),
    OBRINDA_FUNCTION(CMExit),
    OBRINDA_FUNCTION(CMSetExit),
    OBRINDA_FUNCTION(CMGetExit),
    OBRINDA_FUNCTION(CMAddComponent),
    OBRINDA_FUNCTION(CMRemoveComponent),
    OBRINDA_FUNCTION(CMLoadComponent),
    OBRINDA_FUNCTION(CMUnloadComponent),
    OBRINDA_FUNCTION(CMInitComponent),
    OBRINDA_FUNCTION(CMExitComponent),
    OBRINDA_FUNCTION(CMGetComponentByName),
    OBRINDA_FUNCTION(CMGetCmpId),
    OBRINDA_FUNCTION(CMGetCmpName),
    OBRINDA_FUNCTION(CMGetComponent),
    OBRINDA_FUNCTION(CMGetNumOfComponents),
    OBRINDA_FUNCTION(CMGetComponentByIndex),
    OBRINDA_FUNCTION(CMGetFirstComponent),
    OBRINDA_FUNCTION(CMGetNextComponent),
    OBRINDA_FUNCTION(CMBasicChecks),

    OBRINDA_FUNCTION(CMRegisterAPI),
    OBRINDA_FUNCTION(CMRegisterAPI2),
    OBRINDA_FUNCTION(CMGetAPI),
    OBRINDA_FUNCTION(CMGetAPI2),
    OBRINDA_FUNCTION(CMGetAPI3),
    OBRINDA_FUNCTION(CMReleaseAPI),
    OBRINDA_FUNCTION(CMCallHook),
    OBRINDA_FUNCTION(CMCreateInstance),
    OBRINDA_FUNCTION(CMDeleteInstance),
    OBRINDA_FUNCTION(CMDeleteInstance2),
    OBRINDA_FUNCTION(CMRegisterInstance),
    OBRINDA_FUNCTION(CMUnregisterInstance),
    OBRINDA_FUNCTION(CMGetInstance),
    OBRINDA_FUNCTION(CMGetInstanceList),

    OBRINDA_FUNCTION(CMUtlSkipWhiteSpace),
    OBRINDA_FUNCTION(CMUtlStrRChr),
    OBRINDA_FUNCTION(CMUtlStrICmp),
    OBRINDA_FUNCTION(CMUtlStrNICmp),
    OBRINDA_FUNCTION(CMUtlStrIStr),
    OBRINDA_FUNCTION(CMUtlStrlwr),
    OBRINDA_FUNCTION(CMUtlStrupr),
    OBRINDA_FUNCTION(CMUtlSafeStrCpy),
    OBRINDA_FUNCTION(CMUtlSafeStrCpy2),
    OBRINDA_FUNCTION(CMUtlStrLen),
    OBRINDA_FUNCTION(CMUtlSafeMemCpy),
    OBRINDA_FUNCTION(CMUtlLtoa),
    OBRINDA_FUNCTION(CMUtlUltoa),
    OBRINDA_FUNCTION(CMUtlGUIDToString),
    OBRINDA_FUNCTION(CMUtlwstrcmp),
    OBRINDA_FUNCTION(CMUtlcwstrcmp),
    OBRINDA_FUNCTION(CMUtlwstrncmp),
    OBRINDA_FUNCTION(CMUtlwstrcpy),
    OBRINDA_FUNCTION(CMUtlcwstrcpy),
    OBRINDA_FUNCTION(CMUtlwstrcat),
    OBRINDA_FUNCTION(CMUtlcwstrcat),
    OBRINDA_FUNCTION(CMUtlwstrncpy),
    OBRINDA_FUNCTION(CMUtlcwstrncpy),
    OBRINDA_FUNCTION(CMUtlwstrlen),
    OBRINDA_FUNCTION(CMUtlcwstrlen),
    OBRINDA_FUNCTION(CMUtlwtolower),
    OBRINDA_FUNCTION(CMUtlcwtolower),
    OBRINDA_FUNCTION(CMUtlwtoupper),
    OBRINDA_FUNCTION(CMUtlcwtoupper),
    OBRINDA_FUNCTION(CMUtlwstrchr),
    OBRINDA_FUNCTION(CMUtlcwstrchr),
    OBRINDA_FUNCTION(CMUtlStrToW),
    OBRINDA_FUNCTION(CMUtlStrToCW),
    OBRINDA_FUNCTION(CMUtlWToStr),
    OBRINDA_FUNCTION(CMUtlCWToStr),
};
// Has to be a constant with static storage, since CM__Entry passes it as a template argument. It
// refers to the rows of kApi, which last as long as the module.
constexpr Component kCM{.id = ComponentId::kCM, .api = kApi};

}  // namespace

// C linkage keeps the exported name free of C++ mangling, so it can be looked up as plain
// CM__Entry. The answer of Attach goes back to the caller unchanged.
extern "C" OBRINDA_API ResultCode CM__Entry(ComponentInitRecord* record) {
  return Attach<kCM>(record);
}

}  // namespace obrinda
