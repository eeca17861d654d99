// Loggers and their backends as the settings describe them.
#pragma once

#include "components/cmplog/log_types.h"

namespace obrinda::logging {

// Renames and adjusts the first logger, and creates the further ones.
void ApplySettings();

// Attaches an instance that offers a backend to the loggers that ask for its class.
void OnInstanceRegistered(uint32_t class_id, InstanceBase* instance);
void OnInstanceUnregistered(InstanceBase* instance);

// The types of logger whose backends get the waiting entries before the runtime takes them away.
inline constexpr uint32_t kSelfDumpingTypes = kLogDumpCyclic | kLogDumpAlways | kLogDumpOnClose;

}  // namespace obrinda::logging
