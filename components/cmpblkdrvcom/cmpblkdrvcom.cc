// The block driver that carries router packets over serial lines.
#include <algorithm>
#include <deque>

#include "components/cm/component.h"
#include "components/cmpblkdrvcom/port.h"

namespace obrinda {
namespace {

constexpr int32_t kExceptionInfo = 2;
constexpr Task::Options kTask{.name = "BlkDrvCom",
                              .priority = 95,
                              .restart_after_fault = ComponentId::kCmpBlkDrvCom,
                              .fault_info_id = kExceptionInfo};

struct State {
  // Ports are pinned, so they are built in place in a deque, which never moves its elements when
  // it grows at the end. A port's position here is the index by which Send finds it.
  std::deque<serial::ComPortState> ports;  // Fixed before the first is registered.
  // Set when the driver task did not start; the component's cycle then serves the ports in its
  // place.
  std::atomic<bool> in_cyclic_hook = false;
  Task task;
};
constinit ComponentState<State> g_state;

ResultCode Send(uint32_t index, NetworkAddress, const uint8_t* packet, uint32_t size) {
  if (!g_state || index >= g_state->ports.size()) return ERR_PARAMETER;
  return g_state->ports[index].Send({packet, size});
}

void Configure() {
  auto& ports = g_state.Create().ports;
  for (auto& settings : serial::ReadPortSettings()) {
    // The size is read before the new port is in, so the first port gets index 0 and the second 1.
    ports.emplace_back(std::move(settings), Send, ports.size());
  }
}

// Answers the time until the next round; without ports there is none.
uint32_t ServePorts() {
  uint32_t pause_ms = platform::kForever;
  // The port that is due first sets the pause: an open one that answers 1 beside a closed one with
  // 900 left gives 1 ms.
  for (serial::ComPortState& port : g_state->ports) pause_ms = std::min(pause_ms, port.Serve());
  return pause_ms;
}

void Run() {
  while (g_state->task.Sleep(ServePorts())) continue;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT) Configure();
  if (!g_state) return ERR_OK;
  if (hook == CH_INIT2) std::ranges::for_each(g_state->ports, &serial::ComPortState::Open);
  if (hook == CH_INIT_COMM) g_state->in_cyclic_hook = !StartDriverTask(g_state->task, kTask, Run);
  // The task has to end before CH_EXIT closes the ports, because they belong to one thread.
  if (hook == CH_EXIT_COMM) g_state->task.Stop();
  if (hook == CH_EXIT) {
    std::ranges::for_each(g_state->ports, &serial::ComPortState::Close);
    g_state.Destroy();
  }
  return ERR_OK;
}

constexpr Component kCmpBlkDrvCom{.id = ComponentId::kCmpBlkDrvCom, .hook = OnHook, .cycle = [] {
                                    if (g_state && g_state->in_cyclic_hook) ServePorts();
                                  }};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpBlkDrvCom__Entry(ComponentInitRecord* record) {
  return Attach<kCmpBlkDrvCom>(record);
}

}  // namespace obrinda
