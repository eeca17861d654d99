// The manager's record of one component, and the calls that it makes into the component.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "components/cm/component_list.h"
#include "platform/sync.h"

namespace obrinda::cm {

// Whoever calls into a component holds a RecordPtr, which keeps the component's module loaded.
class Record : Pinned {
 public:
  explicit Record(const ComponentInfo& info);
  ~Record();

  ComponentInfo* handle() { return &info_; }
  const char* name() const { return info_.name; }
  ComponentKind kind() const { return info_.kind; }
  ComponentInfo info() const;
  // Whether a CH_CYCLIC to it could do anything.
  bool works_in_cycles() const { return works_in_cycles_; }

  // Whether the module is unloaded with the record.
  void OwnModule(bool own) { owns_module_ = own; }
  // Waits for a CH_CYCLIC on another thread. A component that has failed stays so.
  void SetState(ComponentStatus state);

  // A nonzero answer of the component marks it as failed, and gives ERR_FAILED.
  ResultCode CMCallEntry(bool log);
  ResultCode CallImport();
  // ERR_FAILED when there is no hook function, or the state does not allow the hook.
  ResultCode CMCallComponentHook(uint32_t hook, Word first = 0, Word second = 0);

 private:
  // Held during CH_CYCLIC, so that no exit hook frees what the cyclic one is working on.
  platform::Lock cycle_lock_;
  // Guards info_, whose name, kind, module and entry never change. Nothing is taken under it.
  mutable std::mutex mutex_;
  ComponentInfo info_;
  std::string name_copy_;
  std::atomic<bool> owns_module_ = false;
  std::atomic<bool> works_in_cycles_;
};

// Rises whenever a record's hook function changes, so that a list knows when to look again at which
// of its records work in cycles.
extern std::atomic<uint32_t> g_hook_changes;

using RecordPtr = std::shared_ptr<Record>;

// A record in state kEntryCalled. Without an entry function it takes, and owns, the module of that
// name; null when there is no such module.
RecordPtr MakeRecord(const char* name, ComponentKind kind, ComponentEntryFunction entry = nullptr);

// "3.4.1.0"
struct VersionText {
  explicit VersionText(uint32_t version);
  char text[sizeof "255.255.255.255"];
};

}  // namespace obrinda::cm
