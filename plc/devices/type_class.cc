#include "plc/devices/device.h"
#include "support/text.h"

namespace obrinda {
namespace {

struct NamedType {
  std::string_view name;
  uint32_t code;
};

constexpr NamedType kTypeNameMap[] = {
    {"BOOL", TYPE_BOOL},       {"SINT", TYPE_SINT},   {"USINT", TYPE_USINT}, {"BYTE", TYPE_BYTE},
    {"INT", TYPE_INT},         {"UINT", TYPE_UINT},   {"WORD", TYPE_WORD},   {"DINT", TYPE_DINT},
    {"UDINT", TYPE_UDINT},     {"DWORD", TYPE_DWORD}, {"DATE", TYPE_DATE},   {"DT", TYPE_DT},
    {"TOD", TYPE_TOD},         {"TIME", TYPE_TIME},   {"REAL", TYPE_REAL},   {"LREAL", TYPE_LREAL},
    {"STRING", TYPE_STRING},   {"LINT", TYPE_LINT},   {"ULINT", TYPE_ULINT}, {"LTIME", TYPE_LTIME},
    {"WSTRING", TYPE_WSTRING}, {"LWORD", TYPE_LWORD},
};

constexpr std::string_view kBeforeElementType = "] OF ";

constexpr uint32_t Code(uint32_t classes, uint32_t elementary) { return classes | elementary; }

}  // namespace

uint32_t CPLCComBase::GetTypeClass(std::string_view type_name, uint32_t size) {
  for (const auto& [name, code] : kTypeNameMap) {
    if (EqualsNoCase(type_name, name)) return code;
  }
  if (EqualsNoCase(type_name, "POINTER") || EqualsNoCase(type_name, "REF")) {
    return Code(TYPE_CLASS_POINTER, size == 2 ? TYPE_WORD : TYPE_DWORD);
  }
  if (EqualsNoCase(type_name, "ENUM")) {
    return Code(TYPE_CLASS_ENUM, size == 4 ? TYPE_DWORD : TYPE_WORD);
  }
  if (EqualsNoCase(type_name, "DATA")) return Code(TYPE_CLASS_DATA, TYPE_BYTE);
  if (!StartsWithNoCase(type_name, "ARRAY")) return TYPE_OTHER;

  const size_t bracket = type_name.rfind(']');
  if (bracket == std::string_view::npos) return Code(TYPE_CLASS_ARRAY | TYPE_CLASS_DATA, TYPE_BYTE);
  type_name.remove_prefix(std::min(bracket + kBeforeElementType.size(), type_name.size()));
  return Code(TYPE_CLASS_ARRAY, GetTypeClass(type_name, size));
}

}  // namespace obrinda
