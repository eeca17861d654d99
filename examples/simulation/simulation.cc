// Lists, writes, reads and watches the variables of a simulated controller.
//
//   c++ simulation.cc -lobrinda -o simulation && ./simulation plcs.ini
#include <obrinda/velmor.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <utility>

namespace {

// Connects to the controller that an ini file describes, then writes, reads and watches; a failed
// connection, write, read or watch gives exit code 1. Writing and reading use synchronous calls.
// The pump's speed comes through a cyclic list, whose notifications SpeedWatcher prints and turns,
// at the first speed above zero, into a signal for the waiting main thread.
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kUpdateRateMs = 50;

// A value lies at any address, so it is copied out.
template <typename T>
T ValueOf(const VarValue* value) {
  T result;
  std::memcpy(&result, value->data, sizeof result);
  return result;
}

class StatePrinter : public CNotifyCallback {
  int Notify(CVelmor*, NotifyKind, intptr_t state) override {
    std::printf("state %d\n", static_cast<int>(state));
    return 0;
  }
};

// Runs on the list's thread, where the values hold still.
class SpeedWatcher : public CNotifyCallback {
 public:
  // To be called once: a promise gives out its future a single time, and a second call throws.
  std::future<void> Started() { return started_.get_future(); }

 private:
  int Notify(CVelmor* plc, NotifyKind, intptr_t list) override {
    VarValue** values = nullptr;
    uint32_t count = 0;
    // The result comes first, because values may still be null after a failure.
    if (plc->CycReadVars(list, &values, &count) != RESULT_OK || !values[0]->valid) return 0;
    const auto speed = ValueOf<float>(values[0]);
    std::printf("the pump's speed is now %.1f\n", speed);
    // A second set_value would throw. With speeds 0, 12.5 and 1450, the zero leaves the flag
    // alone, 12.5 sets flag and promise, and 1450 is only printed.
    if (speed > 0 && !std::exchange(has_started_, true)) started_.set_value();
    return 0;
  }

  std::promise<void> started_;
  bool has_started_ = false;
};

void ListSymbols(CVelmor& plc) {
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  plc.EnterItemAccess();
  if (plc.GetAllItems(&symbols, &count) == RESULT_OK) {
    for (uint32_t i = 0; i < count; ++i) {
      std::printf("%-24s %-20s %3u bytes\n", symbols[i].name, symbols[i].type_name,
                  symbols[i].size);
    }
  }
  plc.LeaveItemAccess();
}

bool WriteAndRead(CVelmor& plc) {
  const char* names[] = {"App.Main.counter", "App.Main.recipe"};
  const int32_t counter = 7;
  const void* data[] = {&counter, "lemonade"};
  if (plc.SyncWriteVarsToPlc(names, 2, data) != RESULT_OK) return false;

  VarValue** values = nullptr;
  uint32_t count = 0;
  const VarListHandle list = plc.SyncReadVarsFromPlc(names, 2, &values, &count);
  if (list == 0) return false;
  const bool valid = values[0]->valid && values[1]->valid;
  if (valid) {
    std::printf("counter %d, recipe %s\n", ValueOf<int32_t>(values[0]),
                reinterpret_cast<const char*>(values[1]->data));
  }
  // The values are last used above; valid is a copy, so it can still be returned.
  plc.SyncReadVarsFromPlcReleaseValues(list);
  return valid;
}

bool StartPumpAndWatch(CVelmor& plc) {
  SpeedWatcher watcher;
  const std::future<void> started = watcher.Started();
  const char* names[] = {"App.Main.pump.speed"};
  // Defined before the write, so that the watcher is in place when the pump starts.
  const CycVarListHandle list = plc.CycDefineVarList(names, 1, kUpdateRateMs, nullptr, &watcher);
  if (list == 0) return false;

  const float speed = 1450;
  const void* data[] = {&speed};
  // A failed write skips the wait. The outcome is only kept here, since the list must be deleted
  // in either case before watcher is destroyed.
  const bool seen = plc.SyncWriteVarsToPlc(names, 1, data) == RESULT_OK &&
                    started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // From here on the watcher is called no more, and may go.
  plc.CycDeleteVarList(list);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  StatePrinter states;  // Before the connection, which tells it of its own end.
  CVelmor plc(nullptr, nullptr, OBRINDA_INVALID_HANDLE);
  int result = plc.LoadConfigFromFile(argc > 1 ? argv[1] : "plcs.ini");
  if (result == RESULT_OK) result = plc.Connect(kConnectTimeoutMs, &states, true);
  if (result != RESULT_OK) {
    std::fprintf(stderr, "No connection: result %d\n", result);
    return 1;
  }
  ListSymbols(plc);
  return WriteAndRead(plc) && StartPumpAndWatch(plc) ? 0 : 1;
}
