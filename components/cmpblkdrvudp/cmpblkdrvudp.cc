// The block driver that links the router to the host's IPv4 networks.
#include "components/cm/component.h"
#include "components/cmpblkdrvudp/interfaces.h"
#include "components/cmpblkdrvudp/messages.h"

namespace obrinda {
namespace {

constexpr uint32_t kRefreshMs = 5000;
constexpr uint32_t kSelectMs = 97;
constexpr Task::Options kTask{.name = "BlkDrvUdp",
                              .priority = 95,
                              .restart_after_fault = udp::kDriverId,
                              .fault_info_id = udp::kInfoException};

ResultCode SendCallback(uint32_t index, NetworkAddress next_hop, const uint8_t* packet,
                        uint32_t size);

class Driver : Pinned {
 public:
  udp::Interfaces& interfaces() { return interfaces_; }

  void Start() {
    if (StartDriverTask(task_, kTask, [this] { Run(); })) return;
    LogAdd(nullptr, udp::kDriverId, kLogError, ERR_OK, 0,
           "Blockdriver UDP: Could not create the communication thread. Running in singletasking "
           "mode\n");
    singletasking_ = true;
  }

  void Cycle() {
    if (!singletasking_) return;
    RefreshWhenDue();
    interfaces_.Receive(0);
  }

  void Stop() {
    singletasking_ = false;
    task_.RequestStop();
    interfaces_.Interrupt();
    task_.Join();
    interfaces_.Clear();
  }

 private:
  // It goes on without a socket too: the host may get its address later.
  void Run() {
    for (RefreshWhenDue(); !task_.stopping(); RefreshWhenDue()) {
      if (!interfaces_.Receive(kSelectMs)) task_.Sleep(kSelectMs);
    }
  }

  void RefreshWhenDue() {
    if (!next_refresh_.passed()) return;
    next_refresh_ = platform::Deadline(kRefreshMs);
    CatchingExhaustion(false, [this] {
      interfaces_.Refresh();
      return true;
    });
  }

  udp::Interfaces interfaces_{SendCallback, udp::ReadInterfaceConfigs()};
  platform::Deadline next_refresh_{kRefreshMs};
  std::atomic<bool> singletasking_ = false;
  Task task_;
};

// Stays until CH_EXIT, since the router may send until then.
constinit ComponentState<Driver> g_driver;

ResultCode SendCallback(uint32_t index, NetworkAddress next_hop, const uint8_t* packet,
                        uint32_t size) {
  Driver* driver = g_driver.get();
  if (driver == nullptr) return ERR_PARAMETER;
  return driver->interfaces().Send(index, next_hop, {packet, size});
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) g_driver.Create().interfaces().Refresh();
  if (!g_driver) return ERR_OK;
  if (hook == CH_INIT_COMM) g_driver->Start();
  if (hook == CH_EXIT_COMM) g_driver->Stop();
  if (hook == CH_EXIT) g_driver.Destroy();
  return ERR_OK;
}

constexpr Component kCmpBlkDrvUdp{.id = udp::kDriverId, .hook = OnHook, .cycle = [] {
                                    if (g_driver) g_driver->Cycle();
                                  }};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpBlkDrvUdp__Entry(ComponentInitRecord* record) {
  return Attach<kCmpBlkDrvUdp>(record);
}

}  // namespace obrinda
