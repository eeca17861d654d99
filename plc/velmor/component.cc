// The component under whose id CVelmor and the devices log. It offers no function.
#include "components/cm/component.h"

namespace obrinda {
namespace {

constexpr Component kCmpVelmor{.id = ComponentId::kCmpVelmor};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpVelmor__Entry(ComponentInitRecord* record) {
  const ResultCode result = Attach<kCmpVelmor>(record);
  if (result == ERR_OK && record->CMRegisterClass != nullptr) {
    record->CMRegisterClass(static_cast<uint32_t>(ComponentId::kCmpVelmor), kClassVelmor);
  }
  return result;
}

}  // namespace obrinda
