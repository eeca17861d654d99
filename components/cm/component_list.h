// The list of components: finding them, and adding, starting, stopping and removing single ones.
// Any thread. A record that is handed out is valid until its component is removed.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum class ComponentStatus : uint32_t {
  kNotStarted = 0,
  kEntryCalled = 2,  // Gets every hook but CH_CYCLIC.
  kFailed = 3,
  kRunning = 4,
};

enum class ComponentKind : uint32_t {
  kAdded = 0,  // By another component.
  kSystem = 1,
  kStatic = 2,
  kConfigured = 3,
};

struct ComponentInfo {
  ComponentId id;
  const char* name;
  Handle module;  // Invalid for a component that is linked into the program.
  uint32_t version;
  ComponentEntryFunction entry;
  ResultCode (*export_functions)();
  ResultCode (*import_functions)();
  uint32_t (*get_version)();
  ComponentHook hook;
  InstanceBase* (*create_instance)(uint32_t class_id, ResultCode* result);
  ResultCode (*delete_instance)(InstanceBase* instance);
  ComponentStatus state;
  ComponentKind kind;
  int32_t static_name;  // Nonzero: the name outlives the record, and is not copied.
};

// A component's handle is the address of its ComponentInfo in the list.
Handle CMAddComponent(const ComponentInfo* info, ResultCode* result);
Handle CMLoadComponent(const char* name, ResultCode* result);

// These four wait for a CH_CYCLIC that the component is handling on another thread.
ResultCode CMInitComponent(Handle component);
ResultCode CMExitComponent(Handle component);
// Leaves the component's module loaded.
ResultCode CMRemoveComponent(Handle component);
// The module goes when the last call that the manager has made into it has returned.
ResultCode CMUnloadComponent(Handle component);

Handle CMGetComponentByName(const char* name, ResultCode* result);
ResultCode CMGetCmpId(const char* name, ComponentId* id);
// Searches the system components while there is no list yet.
ComponentInfo* CMGetComponent(ComponentId id);
int32_t CMGetNumOfComponents();
ComponentInfo* CMGetComponentByIndex(int32_t index);
ComponentInfo* CMGetFirstComponent(ResultCode* result);
ComponentInfo* CMGetNextComponent(const ComponentInfo* component, ResultCode* result);

}  // namespace obrinda
