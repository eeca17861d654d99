// The comm driver that a configuration asks for, and its match among the registered ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "components/cmpgwclient/cmpgwclient.h"
#include "obrinda/plc_config.h"
#include "support/scope.h"

namespace obrinda {

class CommDriverChoice : Pinned {
 public:
  // A name that is neither "Tcp/Ip" nor "SharedMemory" matches no driver.
  explicit CommDriverChoice(const GatewayConnection& gateway);

  // False when no driver is registered at all.
  bool Match();
  bool matched() const { return index_.has_value(); }

  // For a matched driver; as gw::BeginConnect.
  ResultCode Connect(uint32_t patience_ms, GWConnectionId* connection,
                     GWClientAsyncInfo* async) const;

 private:
  static void Consider(Word choice, uint32_t index, const uint8_t* guid, const char16_t* name,
                       const CommDriverParamList* params, int8_t last, uint32_t driver_word);

  const std::string address_;
  const uint16_t port_;
  std::u16string_view name_;
  std::vector<CommDriverParam> params_;  // Their values are the two above.
  std::optional<uint32_t> index_;
  bool enumerated_ = false;
};

}  // namespace obrinda
