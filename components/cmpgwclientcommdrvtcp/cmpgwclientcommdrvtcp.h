// The comm driver "TCP/IP", which carries the gateway client's connections over TCP streams.
#pragma once

#include "components/cmpgwclient/comm_driver.h"

namespace obrinda::gwtcp {

// What it registers with the gateway client. Valid from CH_INIT2 to CH_EXIT3; a connection is the
// handle of its socket.
extern const CommDriverOps kOps;

}  // namespace obrinda::gwtcp
