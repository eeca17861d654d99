// The log backend that writes each logger's entries into a rotating text file.
#pragma once

#include "components/cmplog/log_backend.h"

namespace obrinda {

// The interface record of an instance of class kClassSysFile.
LogBackendInterface FileLogBackend(InstanceBase* instance);

// Starts the rotation over at the first name.
void ResetLogRotation();

}  // namespace obrinda
