// The block driver that carries router packets between the processes of one machine.
#include "components/cm/component.h"
#include "components/cmpblkdrvshm/channels.h"
#include "components/cmplog/cmplog.h"
#include "components/cmprouter/block_driver.h"
#include "components/cmpsettings/cmpsettings.h"

namespace obrinda {
namespace shm_link {
namespace {

constexpr char kSection[] = "CmpBlkDrvShm";
constexpr size_t kMaxBaseNameLength = 69;
constexpr uint8_t kAllNodes = 255;
constexpr ResultCode kBadBlockSizeError = 5;

constexpr Task::Options kTask{"BlkDrvShm", 160, ComponentId::kCmpBlkDrvShm, 1};
constexpr uint32_t kReceiveWaitMs = 500;
constexpr uint32_t kCyclesPerBroadcastPoll = 11;
constexpr uint32_t kCyclesPerTidying = 577;

class Driver : Pinned {
 public:
  void Start(NetworkSendCallback send);
  void StartReceiving();
  void Cycle();
  void Stop();

  // From any thread, under the router's lock.
  ResultCode Send(const NetworkAddress& next_hop, ByteView packet);

 private:
  void Receive();
  void PollBroadcasts();
  void Tidy();
  void Deliver(Block& block) const;

  const std::string base_name_ = FindTextSetting(kSection, "BaseName").value_or("BlkDrvShm");
  RouterLink router_;
  uint64_t cycles_ = 0;  // The idle task's.
  std::atomic<bool> in_cyclic_hook_ = false;

  // After the router's lock, before the named broadcast lock. Guards the channels, though the
  // threads that receive, which have ended before Stop releases it, use own_ without.
  platform::Lock lock_;
  std::unique_ptr<ReceiveChannel> own_;  // Null while the driver is not running.
  std::optional<BroadcastChannel> broadcasts_;
  std::array<SendChannel, kAddressCount> others_;
  Task task_;
};

void Driver::Start(NetworkSendCallback send) {
  if (base_name_.size() > kMaxBaseNameLength) {
    Log(kLogError, ERR_FAILED, kNameTooLong, "Basename for BlkDrvShm too long: <name>%s</name>",
        base_name_.c_str());
    return;
  }
  own_ = ReceiveChannel::Take(base_name_, IntSetting(kSection, "ForcedAddress", -1));
  if (!own_) return;
  broadcasts_ = BroadcastChannel::Open(base_name_);
  if (!broadcasts_) {
    Log(kLogError, ERR_FAILED, kNoBroadcastChannel, "Allocating the broadcast channel failed");
    Stop();
    return;
  }
  const uint8_t address = own_->address();
  const ResultCode result =
      router_.Register(DescribeLink(send, 0, 1, OneByteAddress(address), base_name_));
  if (result != ERR_OK) {
    Log(kLogError, result, kNotRegistered, "Registering interface in the router failed");
    Stop();
    return;
  }
  Log(kLogInfo, ERR_OK, kAddressSet, "Local address (BlkDrvShm) set to <adress>%d</adress>",
      address);
}

void Driver::StartReceiving() {
  if (!own_) return;
  in_cyclic_hook_ = !StartDriverTask(task_, kTask, [this] {
    while (!task_.stopping()) {
      own_->event().Wait(kReceiveWaitMs);
      Receive();
    }
  });
  if (in_cyclic_hook_) {
    Log(kLogError, ERR_FAILED, kNoThread,
        "Blockdriver Shm: Could not create the communication thread. Running in singletasking "
        "mode\n");
  }
}

void Driver::Stop() {
  task_.RequestStop();
  if (own_) own_->event().Set();
  task_.Join();
  const Guard guard(lock_);
  broadcasts_.reset();
  own_.reset();
  others_ = {};
}

ResultCode Driver::Send(const NetworkAddress& next_hop, ByteView packet) {
  const Guard guard(lock_);
  if (!own_) return ERR_NOT_INITIALISED;
  if (next_hop.length > 1 || packet.size() > sizeof(Block::packet)) return ERR_PARAMETER;
  const uint8_t address = next_hop.length == 0 ? kAllNodes : next_hop.bytes[0];
  if (address == kAllNodes) return broadcasts_->Send(own_->address(), packet);
  if (address >= kAddressCount) return ERR_BAD_ADDRESS;
  return others_[address].Send(base_name_, address, own_->address(), packet);
}

void Driver::Cycle() {
  if (!own_) return;
  ++cycles_;
  if (in_cyclic_hook_) Receive();
  if (cycles_ % kCyclesPerBroadcastPoll == 0) PollBroadcasts();
  if (cycles_ % kCyclesPerTidying == 0) Tidy();
}

void Driver::Receive() {
  for (uint32_t index = 0; index < kBlockCount; ++index) {
    if (auto block = own_->Receive(index)) Deliver(*block);
  }
}

void Driver::PollBroadcasts() {
  std::array<Block, kBlockCount> copies;
  LooseGuard guard(lock_);
  const size_t count = broadcasts_->Receive(copies);
  guard.unlock();
  for (Block& block : std::span(copies).first(count)) Deliver(block);
}

void Driver::Tidy() {
  own_->FreeAbandonedBlocks();
  const Guard guard(lock_);
  for (uint8_t address = 0; address < kAddressCount; ++address)
    others_[address].CloseWhenIdle(address);
}

void Driver::Deliver(Block& block) const {
  if (block.length > block.packet.size()) {
    Log(kLogError, kBadBlockSizeError, kNoInfo,
        "BlkDrvShm detected invalid receive block size (<size>%d</size>); dropped", block.length);
  } else if (block.length != 0 && block.sender != own_->address()) {
    router_.Deliver(OneByteAddress(block.sender), ByteSpan(block.packet).first(block.length));
  }
}

constinit ComponentState<Driver> g_driver;

ResultCode Send(uint32_t driver_handle, NetworkAddress next_hop, const uint8_t* packet,
                uint32_t size) {
  if (!g_driver) return ERR_NOT_INITIALISED;
  if (driver_handle != 0) return ERR_PARAMETER;
  return CatchingExhaustion(ERR_NO_MEMORY, [&] {
    return g_driver->Send(next_hop, {packet, size});
  });
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) g_driver.Create().Start(Send);
  if (!g_driver) return ERR_OK;
  if (hook == CH_INIT_COMM) g_driver->StartReceiving();
  if (hook == CH_EXIT_COMM) g_driver->Stop();
  if (hook == CH_EXIT) g_driver.Destroy();
  return ERR_OK;
}

constexpr Component kCmpBlkDrvShm{.id = ComponentId::kCmpBlkDrvShm, .hook = OnHook, .cycle = [] {
                                    if (g_driver) g_driver->Cycle();
                                  }};

}  // namespace
}  // namespace shm_link

extern "C" OBRINDA_API ResultCode CmpBlkDrvShm__Entry(ComponentInitRecord* record) {
  return Attach<shm_link::kCmpBlkDrvShm>(record);
}

}  // namespace obrinda
