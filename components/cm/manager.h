// What the manager's own files share. No other component includes this.
#pragma once

#include <atomic>

#include "components/cm/lifecycle.h"
#include "components/cm/record_list.h"

namespace obrinda::cm {

// The components that the others are built on. They are started first, and then stand in both.
extern RecordList g_system_table;
extern RecordList g_components;

// The last hook of a start or a stop that went to all components.
extern std::atomic<uint32_t> g_last_hook;

// True from the beginning of CMInit2 until everything is released again.
inline bool IsStarted() { return g_system_table.is_open(); }

// By id in the component list, or in the system table while there is no list.
RecordPtr FindComponent(ComponentId id);

// Loads what CMInit2 needs before it can read settings; false when one of their entries fails.
bool EnterSystemComponents(const StaticComponent* table);
// Lists the system components and brings in all others, up to their imports. False when one of
// them failed.
bool EnterOtherComponents(const StaticComponent* table);
// After the last exit hook: the memory and output components go last.
void UnloadAllComponents();

// Whether a lookup goes on after a match, so that the last one wins.
void SetFunctionsOverloadable(bool overloadable);
// Returns when the lookups that other threads have begun are over.
void AwaitLookups();

void ClearClassTable();
void OpenInstanceList();
void CloseInstanceList();

}  // namespace obrinda::cm
