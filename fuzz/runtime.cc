/*
 * Brings up components in two ways: StartRuntime hands CMInit2 a filtered copy of the static
 * table, and Components calls the given entries itself. Components then sends the init hooks from
 * its constructor and the exit hooks from its destructor, through the one Send that checks every
 * answer.
 */
#include "fuzz/runtime.h"

#include <algorithm>
#include <cstdlib>

#include "components/cm/lifecycle.h"
#include "fuzz/target.h"
#include "platform/clock.h"

namespace obrinda::fuzz {
namespace {

bool Communicates(std::string_view component) {
  constexpr std::string_view kFamilies[] = {"CmpBlkDrv", "CmpChannel", "CmpGwClient",
                                            "CmpNameService", "CmpRouter"};
  return std::ranges::any_of(kFamilies, [&](auto family) { return component.starts_with(family); });
}

}  // namespace

void StartRuntime() {
  static std::vector<StaticComponent> table;
  for (const StaticComponent* row = StaticComponentList; *row->name != 0; ++row) {
    if (!Communicates(row->name)) table.push_back(*row);
  }
  // The row with an empty name ends the table, as it does in the loop above; no length is passed.
  table.push_back({""});
  REQUIRE(CMInit2("Velmor.ini", table.data(), true) == ERR_OK);
  std::atexit([] { CMExit(); });
}

Components::Components(std::initializer_list<ComponentEntryFunction> entries) {
  ResetClock();
  for (const ComponentEntryFunction entry : entries) {
    ComponentInitRecord record{};
    REQUIRE(entry(&record) == ERR_OK);
    hook_functions_.push_back(record.HookFunction);
  }
  Send({CH_INIT, CH_INIT2, CH_INIT3, CH_INIT_TASKS});
}

Components::~Components() {
  std::ranges::reverse(hook_functions_);
  Send({CH_EXIT_COMM, CH_EXIT_TASKS, CH_EXIT3, CH_EXIT2, CH_EXIT});
}

void Components::Send(std::initializer_list<uint32_t> hooks) const {
  for (const uint32_t hook : hooks) {
    for (const ComponentHook function : hook_functions_) REQUIRE(function(hook, 0, 0) == ERR_OK);
  }
}

// The square is taken as an int, so nothing wraps: 10 gives 100 ticks, 255 gives 65025.
void Pause(uint8_t code) { platform::AdvanceTicks(code * code); }

}  // namespace obrinda::fuzz
