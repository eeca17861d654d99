// Finding a function by name: the export routines are run, and their registrations compared.
#include "components/cm/cm.h"
#include "components/cm/manager.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMaxNameLength = 63;

struct Registration {
  ApiFunction function = nullptr;
  uint32_t signature = 0;
  uint32_t version = 0;
};

// One run of one export routine.
struct Search {
  std::string_view name;
  bool wrappers_in_any_case;
  Registration found;
};

// Held for a whole lookup, so that a stop can wait for it. Taken before the locks of the lists.
constinit platform::Lock g_lookup_lock;
constinit std::atomic<bool> g_overloadable = true;
// Of this thread alone, since loading a component runs its export routine outside any lookup.
constinit thread_local Search* g_search = nullptr;

Registration SearchComponent(const cm::Record& record, Search search) {
  const auto export_functions = record.info().export_functions;
  if (export_functions == nullptr) return {};
  Search* const outer = std::exchange(g_search, &search);
  const ScopeExit restore([outer] { g_search = outer; });
  export_functions();
  return search.found;
}

// Zero on either side stands for any.
bool SignaturesDiffer(uint32_t a, uint32_t b) { return a != 0 && b != 0 && a != b; }
bool MajorVersionsDiffer(uint32_t a, uint32_t b) { return a != 0 && b != 0 && a >> 24 != b >> 24; }

}  // namespace

void cm::SetFunctionsOverloadable(bool overloadable) { g_overloadable = overloadable; }

void cm::AwaitLookups() { const Guard guard(g_lookup_lock); }

ResultCode CMRegisterAPI(const char* name, ApiFunction function, int32_t iec, uint32_t signature) {
  return CMRegisterAPI2(name, function, iec, signature, 0);
}

ResultCode CMRegisterAPI2(const char* name, ApiFunction function, int32_t iec, uint32_t signature,
                          uint32_t version) {
  Search* search = g_search;
  if (search == nullptr || search->found.function != nullptr || name == nullptr) return ERR_OK;
  const bool any_case = search->wrappers_in_any_case && iec != 0;
  if (any_case ? EqualsNoCase(name, search->name) : name == search->name) {
    search->found = {function, signature, version};
  }
  return ERR_OK;
}

extern "C" OBRINDA_API ResultCode CMGetAPI(const char* name, ApiFunction* function,
                                           uint32_t signature) {
  return CMGetAPI2(name, function, 0, signature, 0);
}

extern "C" OBRINDA_API ResultCode CMGetAPI2(const char* name, ApiFunction* function,
                                            int32_t import_options, uint32_t signature,
                                            uint32_t version) {
  return CMGetAPI3(name, function, import_options, &signature, &version);
}

ResultCode CMGetAPI3(const char* name, ApiFunction* function, int32_t import_options,
                     uint32_t* signature, uint32_t* version) {
  if (name == nullptr) return ERR_PARAMETER;
  if (function != nullptr) *function = nullptr;
  const Search search{.name = name, .wrappers_in_any_case = import_options != 0};
  if (search.name.size() > kMaxNameLength) return ERR_BUFFER_SIZE;

  // Kept apart from what is written back, or a second match would accept what the first refused.
  const uint32_t asked_signature = signature != nullptr ? *signature : 0;
  const uint32_t asked_version = version != nullptr ? *version : 0;
  ApiFunction accepted = nullptr;
  ResultCode refusal = ERR_FAILED;
  const auto match = [&](const cm::RecordPtr& record) {
    if (accepted != nullptr && !g_overloadable) return;
    const Registration found = SearchComponent(*record, search);
    if (found.function == nullptr) return;
    if (SignaturesDiffer(asked_signature, found.signature)) {
      *signature = found.signature;
      refusal = ERR_SIGNATURE_MISMATCH;
    } else if (MajorVersionsDiffer(asked_version, found.version)) {
      *version = found.version;
      refusal = ERR_VERSION_MISMATCH;
    } else {
      accepted = found.function;
    }
  };

  const Guard guard(g_lookup_lock);
  cm::g_system_table.ForEach(match);
  cm::g_components.ForEach(match);
  if (function != nullptr) *function = accepted;
  return accepted != nullptr ? ERR_OK : refusal;
}

ResultCode CMReleaseAPI(ApiFunction) { return ERR_OK; }

}  // namespace obrinda
