// Shared memory into which another process writes what it likes. The pieces of an input are the
// beginnings of the block driver's receive area and broadcast area, and of a gateway's slot.
#include <algorithm>
#include <cstring>

#include "components/cmpblkdrvshm/areas.h"
#include "components/cmpgwclientcommdrvshm/slot.h"
#include "components/cmprouter/packet.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"

namespace obrinda::fuzz {
namespace {

using shm_link::ShmBroadcastArea;
using shm_link::ShmReceiveArea;

constexpr uint8_t kProtocol = 0x55;
constexpr uint8_t kSender = 9;
constexpr int kCyclesPerPoll = 11;

const Components* g_network = nullptr;
int g_packets = 0;

ResultCode OnPacket(Handle, uint32_t, PeerAddress, PeerAddress, const uint8_t* payload,
                    uint32_t size, uint8_t, uint16_t) {
  REQUIRE(size <= kMaxPacketSize);
  Touch({payload, size});
  ++g_packets;
  return ERR_OK;
}

template <typename Area>
void Overwrite(Area& area, ByteView bytes) {
  const ByteSpan room(reinterpret_cast<uint8_t*>(&area), sizeof area);
  std::ranges::fill(room, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), room.size()), room.begin());
}

// Without the zeros at its end.
template <typename Area>
ByteVector ImageOf(const Area& area) {
  const std::string_view image = AsText(AsBytes(&area, sizeof area));
  return BytesOf(image.substr(0, image.find_last_not_of('\0') + 1));
}

bool UseReceiveArea(ByteView image) {
  const auto area = std::make_unique<ShmReceiveArea>();
  Overwrite(*area, image);
  const bool put = area->IsOpen() && area->Put(kSender, AsBytes("packet"));
  int taken = 0;
  for (uint32_t i = 0; i < shm_link::kBlockCount; ++i) taken += area->Take(i) ? 1 : 0;
  REQUIRE(!put || taken > 0);
  return put;
}

bool UseBroadcastArea(ByteView image) {
  static const SharedMemory memory =
      SharedMemory::Open("BCSHMBlkDrvShm__0", sizeof(ShmBroadcastArea), nullptr);
  REQUIRE(static_cast<bool>(memory));
  // An empty area first, so that the driver forgets which broadcasts it has seen.
  for (const ByteView content : {ByteView(), image}) {
    g_packets = 0;
    Overwrite(memory.As<ShmBroadcastArea>(), content);
    for (int i = 0; i < kCyclesPerPoll; ++i) g_network->Cycle();
  }
  return g_packets > 0;
}

bool UseGatewaySlot(ByteView image) {
  static gateway_shm::Slot slot;
  static auto link = gateway_shm::Link::Create(slot, 0, nullptr).value();
  Overwrite(slot, image);
  ByteVector buffer(4096);
  uint32_t size = 0;
  link.Send(buffer, &size);
  uint32_t total = 0;
  while (link.Receive(buffer, &size) == ERR_OK) {
    total += size;
    REQUIRE(size <= buffer.size() && total <= gateway_shm::kChunkSize);
  }
  return total > 0;
}

Inputs Prepare() {
  StartRuntime();
  // Without its thread the driver still polls for broadcasts.
  static const Components network{CmpBlkDrvShm__Entry, CmpRouter__Entry};
  g_network = &network;
  REQUIRE(RouterRegisterProtocolHandler(kProtocol, OnPacket) == ERR_OK);
  router::PacketBuffer buffer;
  const ByteView packet =
      router::EncodePacket({.protocol = kProtocol}, AsBytes("payload"), buffer)->bytes;

  ShmReceiveArea receive_area{};
  receive_area.Open();
  receive_area.Put(kSender, packet);
  // The next broadcast goes into the first block, which keeps the image short.
  ShmBroadcastArea broadcast_area{.counter = shm_link::kBlockCount - 1};
  broadcast_area.Put(kSender, packet, 0);
  const gateway_shm::Slot slot{.to_client = {1, 5000, 10}};
  return {Join({ImageOf(receive_area), ImageOf(broadcast_area), ImageOf(slot)})};
}

bool Run(ByteView input) {
  Inputs pieces = Split(input);
  pieces.resize(3);
  const bool used[] = {UseReceiveArea(pieces[0]), UseBroadcastArea(pieces[1]),
                       UseGatewaySlot(pieces[2])};
  return std::ranges::count(used, false) == 0;
}

}  // namespace

const Target kSharedMemory{"shared-memory", 10000, Prepare, Run};

}  // namespace obrinda::fuzz
