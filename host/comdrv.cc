// The functions that the host calls.
#include "obrinda/comdrv.h"

#include "host/dll_module.h"
#include "host/driver.h"
#include "support/text.h"

namespace obrinda::host {
namespace {

// The C interface of the library: one blocking call that carries a connection, and small helpers
// that keep no state. comdrv_main parses the host's parameter text, builds a CComDrv from it and
// stays in the main loop until the flags ask for the end. The assertion pins the size of the
// struct that the host fills in, since both sides must agree on it.
static_assert(sizeof(ComDrvMainParams) == 16 * sizeof(void*));

struct ErrorText {
  int error;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {RESULT_OK, "result ok - no error"},
    {RESULT_PLC_NOT_CONNECTED, "plc not connected"},
    {RESULT_LOGIN_FAILED, "login failed"},
    {RESULT_NO_CYCLIC_LIST, "no cyclic list defined"},
    {RESULT_INACTIVE, "velmor inactive"},
    {RESULT_LOADING_SYMBOLS_FAILED, "loading symbols failed"},
    {RESULT_INTERFACE_NOT_SUPPORTED, "interface not supported"},
    {RESULT_COMM_FATAL, "comm fatal"},
    {RESULT_NO_CONFIGURATION, "no configuration"},
    {RESULT_INVALID_PARAMETER, "invalid parameter"},
    {RESULT_INTERFACE_FAILED, "interface failed"},
    {RESULT_NOT_SUPPORTED, "not supported"},
    {RESULT_EXCEPTION, "exception"},
    {RESULT_TIMEOUT, "timeout"},
    {RESULT_STILL_CONNECTED, "still connected"},
    {RESULT_RECONNECT_THREAD_ACTIVE, "reconnect thread still active"},
    {RESULT_NOT_CONNECTED_SYMBOLS_LOADED, "plc not connected symbols loaded"},
    {RESULT_NO_UPDATE, "no update"},
    {RESULT_OCX_CONVERSION_FAILED, "ocx conversion failed"},
    {RESULT_NO_OBJECT, "no object"},
    {RESULT_MISSING_ADDRESS, "missing address parameter"},
};

}  // namespace

extern "C" OBRINDA_API int comdrv_init() { return 0; }

extern "C" OBRINDA_API int comdrv_exit() { return 0; }

// The text is a literal, so the caller must not free it. An unknown code gets a text too, never
// null.
extern "C" OBRINDA_API const char* comdrv_errstr(int error) {
  for (const ErrorText& known : kErrorTexts) {
    if (known.error == error) return known.text;
  }
  return "undefined error";
}

// Answers 1 on success. A single null pointer gives 0, and then none of the three is written.
extern "C" OBRINDA_API int comdrv_getVersion(int* major, int* minor, int* patch) {
  if (major == nullptr || minor == nullptr || patch == nullptr) return 0;
  *major = DllModule::kFileVersion.major;
  *minor = DllModule::kFileVersion.minor;
  *patch = DllModule::kFileVersion.patch;
  return 1;
}

extern "C" OBRINDA_API int comdrv_main(const ComDrvMainParams* params) {
  if (params == nullptr) return COMDRV_STARTING;
  // Covers the parsing and the constructor, where no finished driver exists yet to report its end.
  return CatchingExhaustion(COMDRV_STARTING, [params]() -> int {
    CComDrv driver(*params, ParseParameters(TextOf(params->parameters)));
    // A guard of its own, inside the first, so that the driver is still there when the loop gives
    // up. Its destructor then reports COMDRV_ENDED to the host.
    return CatchingExhaustion(COMDRV_ERROR, [&] { return driver.RunMainLoop(); });
  });
}

}  // namespace obrinda::host
