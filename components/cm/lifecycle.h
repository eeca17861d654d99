// Starting and stopping all components. One thread at a time starts or stops; RuntimeStart and
// RuntimeStop see to that for the host.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// A row of a table of components that are linked into the program. An empty name ends the table.
struct StaticComponent {
  const char* name;
  ComponentEntryFunction entry = nullptr;  // Null: taken from the module of that name.
  int32_t is_system = 0;
};

// The components of this library.
extern const StaticComponent StaticComponentList[];

// ERR_FAILED while the manager is started already. A start that fails among the system components
// or at the settings file leaves nothing behind; one that has sent CH_INIT needs its CMExit
// whatever it answers.
ResultCode CMInit(const char* settings_file, const StaticComponent* table);
ResultCode CMInit2(const char* settings_file, const StaticComponent* table,
                   int32_t tolerate_missing_file);
// Sends the start hooks that follow CH_INIT; ERR_DUPLICATE when they have been sent, ERR_FAILED
// when no start has come that far.
ResultCode CMInitEnd();
ResultCode CMExit();

// A request to shut down, for whoever polls it.
ResultCode CMSetExit();
int32_t CMGetExit();

// 1 when the byte-order helpers work on this processor, else 0.
int32_t CMBasicChecks();

// Ends the idle task's loop.
ResultCode CMExitLoop(Word unused);

}  // namespace obrinda
