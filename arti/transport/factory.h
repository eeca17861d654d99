// Makes the driver for a driver type.
#pragma once

#include <memory>

#include "arti/driver/driver.h"

namespace obrinda::arti {

// Not yet open. Null for an unknown type, or when memory runs out.
std::shared_ptr<ARTIDriver> CreateDriver(const Target& target, Handle logger);

}  // namespace obrinda::arti
