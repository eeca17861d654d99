// One list of variables that is read in the background: its latest values, and which of them
// changed.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "components/systask/task.h"
#include "obrinda/velmor.h"
#include "plc/devices/device.h"
#include "support/var_values.h"

namespace obrinda {

// A caller's SysEvent that a list has taken over.
class UpdateEvent : Pinned {
 public:
  explicit UpdateEvent(Handle event) : event_(event) {}
  ~UpdateEvent();

  Handle handle() const { return event_; }

 private:
  Handle event_;
};

// What a list is defined with.
struct CycRequest {
  std::span<const char* const> names;
  uint32_t update_rate;
  CNotifyCallback* update_ready;
  CNotifyCallback* data_changed;
  Handle update_event;
};

// All that one definition of a list holds. Changed under both the online access and the list's
// lock, so either is enough to look at it.
class CycContent {
 public:
  enum class Reply { kNone, kArrived, kMissed };

  CycContent() = default;
  explicit CycContent(const CycRequest& request);
  CycContent(CycContent&&) = default;
  CycContent& operator=(CycContent&&) = default;

  // Changes are detected and writes passed through only once the sizes are known. Of the types,
  // only the two kinds of string matter. False when the values are too large.
  bool SetLayout(std::span<const uint32_t> sizes, std::vector<uint32_t> types);

  void SaveOldValues();
  // Both answer whether any value changed.
  bool DetectChangedValues();
  bool BuildChangedListFromDevice(std::span<const uint32_t> indexes);
  // Gives the variables that were written their new values. False when the list has none of them.
  bool WriteThrough(std::span<const char* const> written, const void* const* data);
  void InvalidateValues();

  std::vector<const char*> names;
  CNotifyCallback* update_ready = nullptr;
  CNotifyCallback* data_changed = nullptr;

  std::unique_ptr<DeviceVarList> device_list;
  VarValue** values = nullptr;  // The device list's; null before the first read.
  uint32_t count = 0;
  bool device_reports_changes = false;
  Reply reply = Reply::kNone;  // Of a pass that is not finished. Needs only the online access.

  bool has_change_data = false;
  std::vector<VarValue*> changed_values;
  std::vector<uint32_t> changed_indexes;

 private:
  // How many of the values have a known size.
  uint32_t SizedCount() const;
  bool HasChanged(uint32_t index);
  void BeginChangeList();
  void AddChange(uint32_t index);

  std::vector<std::string> texts_;  // What the names point to.
  std::vector<uint32_t> types_;
  VarValues old_values_;
  bool has_old_values_ = false;
};

// Whoever works on a list holds a reference, so deleting it pulls nothing from under anyone.
struct CycVarList : Pinned {
  explicit CycVarList(CycVarListHandle serial) : handle(serial) {}

  const CycVarListHandle handle;
  std::atomic<bool> valid = true;
  std::atomic<uint32_t> update_rate = 0;
  std::atomic<int32_t> operating_rate = 0;
  std::atomic<bool> has_update_thread = false;
  platform::Event completed;  // Ends the wait for a reply.

  platform::Lock lock;  // Second in the order that Connection gives beside its locks.
  CycContent content;

  // Guarded by the online access.
  bool on_device = false;  // The device list may be given to the device.
  bool updating = false;   // The update thread will make another pass.
  std::shared_ptr<UpdateEvent> update_event;
  std::unique_ptr<Task> task;
};

}  // namespace obrinda
