// Which components a start brings in, in which order, and the order in which a stop unloads them.
#include <algorithm>

#include "components/cm/manager.h"
#include "components/cm/messages.h"
#include "components/cmpsettings/cmpsettings.h"
#include "support/text.h"

namespace obrinda::cm {
namespace {

constexpr char kSection[] = "ComponentManager";
constexpr size_t kMaxConfiguredNameLength = 31;
constexpr size_t kMaxSystemRows = 12;

constexpr const char* kSystemComponents[] = {
    "CM",          "SysMem",  "SysOut", "SysSem",     "SysTime",
    "CmpSettings", "SysFile", "CmpLog", "CmpMemPool", "CmpChecksum",
};

// What the unloading of any other system component may still need.
constexpr ComponentId kLastToGo[] = {ComponentId::kCM, ComponentId::kCmpMemPool,
                                     ComponentId::kSysMem, ComponentId::kSysOut,
                                     ComponentId::kSysSem};

// Tells a memory collector, if one was loaded, that all other components are gone.
constexpr uint32_t kHookAllUnloaded = 16;

std::span<const StaticComponent> RowsOf(const StaticComponent* table) {
  size_t count = 0;
  while (table != nullptr && !TextOf(table[count].name).empty()) ++count;
  return {table, count};
}

// Null where the component has to come from a module.
ComponentEntryFunction LinkedEntry(std::string_view name, const StaticComponent* table) {
  if (name == "CM") return CM__Entry;
  for (const StaticComponent& row : RowsOf(table)) {
    if (row.name == name) return row.entry;
  }
  return nullptr;
}

// A component that is nowhere to be had is no failure.
bool EnterSystemComponent(const char* name, ComponentEntryFunction entry) {
  if (g_system_table.WithName(name)) return true;
  const RecordPtr record = MakeRecord(name, ComponentKind::kSystem, entry);
  if (!record) return true;
  g_system_table.Append(record);
  return record->CMCallEntry(/*log=*/false) == ERR_OK;
}

bool IsListed(std::string_view name) {
  return nullptr != g_components.Find([name](const Record& record) {
    const ComponentStatus state = record.info().state;
    return record.name() == name &&
           (state == ComponentStatus::kEntryCalled || state == ComponentStatus::kRunning);
  });
}

void ListSystemComponents() {
  g_system_table.ForEach([](const RecordPtr& record) {
    g_components.Append(record);
    const ComponentInfo info = record->info();
    LogInfo(kSystemComponent,
            "SystemComponent: <name>%s</name> init, <id>0x%08x</id> <version>%s</version>",
            info.name, static_cast<uint32_t>(info.id), VersionText(info.version).text);
  });
}

void ListStaticComponents(const StaticComponent* table) {
  for (const StaticComponent& row : RowsOf(table)) {
    if (IsListed(row.name)) continue;
    const RecordPtr record = MakeRecord(row.name, ComponentKind::kStatic, row.entry);
    if (record) g_components.Append(record);
  }
}

bool ListConfiguredComponents() {
  bool all_loaded = true;
  for (int number = 0;; ++number) {
    const auto name =
        FindTextSetting(kSection, Format("%s.%d", "Component", number), kMaxConfiguredNameLength);
    // The keys may be numbered from 0 or from 1.
    if (!name && number == 0) continue;
    if (!name) return all_loaded;
    if (g_system_table.WithName(*name) || IsListed(*name)) continue;
    if (const RecordPtr record = MakeRecord(name->c_str(), ComponentKind::kConfigured)) {
      g_components.Append(record);
    } else {
      LogError(kComponentNotLoaded, "*** Error: <cmp>%s</cmp> NOT loaded", name->c_str());
      all_loaded = false;
    }
  }
}

// Takes the step with each listed component that is no system component and has not failed. False
// when it failed for any.
bool ForEachNewComponent(bool (*step)(Record& record)) {
  bool all_done = true;
  g_components.ForEach([&](const RecordPtr& record) {
    if (record->kind() == ComponentKind::kSystem) return;
    if (record->info().state == ComponentStatus::kEntryCalled) all_done &= step(*record);
  });
  return all_done;
}

bool Enter(Record& record) {
  if (record.info().entry != nullptr) return record.CMCallEntry(/*log=*/true) == ERR_OK;
  CMUnloadComponent(record.handle());
  return true;
}

bool Import(Record& record) {
  if (record.CallImport() == ERR_OK) return true;
  LogError(kImportFailed, "Import function failed of <name>%s</name>", record.name());
  return false;
}

void UnloadEach(bool (*chosen)(const ComponentInfo& info)) {
  g_components.ForEach([chosen](const RecordPtr& record) {
    if (chosen(record->info())) CMUnloadComponent(record->handle());
  });
}

// For the components that outlive the list.
void CallLastHook(const RecordPtr& record, uint32_t hook, const char* name) {
  if (record) record->CMCallComponentHook(hook, reinterpret_cast<Word>(name));
}

}  // namespace

bool EnterSystemComponents(const StaticComponent* table) {
  for (const StaticComponent& row : RowsOf(table)) {
    if (row.is_system == 0 || g_system_table.size() == kMaxSystemRows) continue;
    if (!EnterSystemComponent(row.name, row.entry)) return false;
  }
  return std::ranges::all_of(kSystemComponents, [table](const char* name) {
    return EnterSystemComponent(name, LinkedEntry(name, table));
  });
}

bool EnterOtherComponents(const StaticComponent* table) {
  ListSystemComponents();
  ListStaticComponents(table);
  LogInfo(kLoadingComponents, "Loading Components...");
  const bool loaded = ListConfiguredComponents();

  LogInfo(kCallingEntries, "Call entry function...");
  const bool entered = ForEachNewComponent(Enter);
  LogInfo(kEntriesCalled, "Entry functions called");
  LogInfo(kComponentsLoaded, "Components loaded");

  SetFunctionsOverloadable(IntSetting(kSection, "OverloadableFunctions", 1) != 0);
  LogInfo(kImporting, "Import functions ...");
  const bool imported = ForEachNewComponent(Import);
  LogInfo(kImportsDone, "Import functions done");
  return loaded && entered && imported;
}

void UnloadAllComponents() {
  UnloadEach([](const ComponentInfo& info) {
    return info.kind != ComponentKind::kSystem && info.id != ComponentId::kCmpMemGC;
  });
  UnloadEach([](const ComponentInfo& info) {
    return info.kind == ComponentKind::kSystem && std::ranges::count(kLastToGo, info.id) == 0;
  });

  RecordPtr collector = g_components.WithId(ComponentId::kCmpMemGC);
  RecordPtr memory = g_components.WithId(ComponentId::kSysMem);
  const RecordPtr output = g_components.WithId(ComponentId::kSysOut);
  g_components.Close();
  g_system_table.Close();

  if (collector) collector->OwnModule(true);
  CallLastHook(collector, CH_COMPONENT_EXIT, "CmpMemGC");
  CallLastHook(collector, kHookAllUnloaded, nullptr);
  collector.reset();
  CallLastHook(memory, CH_COMPONENT_EXIT, "SysMem");
  memory.reset();
  CallLastHook(output, CH_COMPONENT_EXIT, "SysOut");
}

}  // namespace obrinda::cm
