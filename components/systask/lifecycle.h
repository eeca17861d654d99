// The time within which modules and controller programs may have tasks.
#pragma once

namespace obrinda {

void AdmitForeignTasks();
// Refuses new ones, and terminates those that their owners have left behind.
void EndForeignTasks();

}  // namespace obrinda
