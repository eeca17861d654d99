#include "plc/devices/gateway3/comm_driver_choice.h"

#include <algorithm>
#include <span>

#include "support/text.h"

namespace obrinda {
namespace {

bool IsSameParam(const CommDriverParam& wanted, const CommDriverParam& offered) {
  const size_t with_terminator = std::u16string_view(wanted.name).size() + 1;
  return wanted.id == offered.id && wanted.type == offered.type &&
         std::equal(wanted.name, wanted.name + with_terminator, offered.name);
}

}  // namespace

CommDriverChoice::CommDriverChoice(const GatewayConnection& gateway)
    : address_(gateway.address), port_(gateway.port) {
  if (EqualsNoCase(gateway.comm_driver, "Tcp/Ip")) {
    name_ = u"TCP/IP";
    params_ = {{u"IP-Address", 0, COMM_DRIVER_PARAM_TEXT, address_.c_str()},
               {u"Port", 1, COMM_DRIVER_PARAM_U16, &port_}};
  } else if (EqualsNoCase(gateway.comm_driver, "SharedMemory")) {
    name_ = u"SharedMemory";
  }
}

bool CommDriverChoice::Match() {
  GWClientEnumCommDrivers2(Consider, reinterpret_cast<Word>(this));
  return enumerated_;
}

void CommDriverChoice::Consider(Word choice, uint32_t index, const uint8_t*, const char16_t* name,
                                const CommDriverParamList* params, int8_t last, uint32_t) {
  auto& self = *reinterpret_cast<CommDriverChoice*>(choice);
  self.enumerated_ = last != 0;
  if (self.matched() || self.name_.empty() || self.name_ != name) return;
  if (std::ranges::equal(self.params_, std::span(params->params, params->count), IsSameParam)) {
    self.index_ = index;
  }
}

ResultCode CommDriverChoice::Connect(uint32_t patience_ms, GWConnectionId* connection,
                                     GWClientAsyncInfo* async) const {
  std::vector<CommDriverParamValue> values(params_.size());
  std::ranges::transform(params_, values.begin(), [](const CommDriverParam& param) {
    return CommDriverParamValue{param.id, param.type, param.default_value};
  });
  return gw::BeginConnect(patience_ms, *index_,
                          {static_cast<uint32_t>(values.size()), values.data()}, connection, async);
}

}  // namespace obrinda
