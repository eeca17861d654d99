// Calls from an event into a controller program: to a function, or through an adapter instance to
// the method of a function block.
#pragma once

#include <memory>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "support/scope.h"

namespace obrinda::events {

struct MethodTable {
  Word interface_offset;  // Of the interface within its function block.
  const ApiFunction* on_event;
};

// A controller program hands over a function block as the address of this field inside it.
struct FunctionBlockInterface {
  const MethodTable* methods;
};

struct IecAdapter : InstanceBase, Pinned {
  IecAdapter();

  void* Interface(uint32_t id);
  void Bind(FunctionBlockInterface& target);

  EventCallbackInterface callback;
  void* function_block = nullptr;
  void** function_block_field = &function_block;
  const ApiFunction* method = nullptr;
};

// An adapter lives until it is deleted and no callback holds it any more. Null without memory.
std::shared_ptr<IecAdapter> CreateIecAdapter();
// Null when the interface is no adapter's.
std::shared_ptr<IecAdapter> FindIecAdapter(const EventCallbackInterface* interface);
bool DeleteIecAdapter(const InstanceBase* instance);
void DeleteAllIecAdapters();

// The code address is read at each call, since the program may be exchanged.
void CallIecFunction(const ApiFunction* function, EventParameter* parameter);

}  // namespace obrinda::events
