// The serial ports that the settings give to the V3 network.
#pragma once

#include <string>
#include <vector>

#include "components/cmpblkdrvcom/link.h"
#include "components/syscom/syscom.h"

namespace obrinda::serial {

struct PortSettings {
  ComPortSettings line;
  bool rts_toggle = false;
  std::string name;  // Of the router interface.
  LinkMode mode = LinkMode::kPlain;
  uint8_t local_address = 0;
  std::string key_prefix;  // Empty in the single-port form.
};

// At most three.
std::vector<PortSettings> ReadPortSettings();

void StoreLocalAddress(const PortSettings& port);

}  // namespace obrinda::serial
