#include "components/cmprouter/interfaces.h"

#include "components/systime/systime.h"

namespace obrinda::router {
namespace {

constexpr uint32_t kBlockSizeStep = 32;
constexpr int kMaxQueuedPerInterface = 3;
constexpr uint32_t kMaxQueuedMs = 3000;

}  // namespace

bool AddressTimer::Fire(uint32_t now_ms) {
  if (interval_s == 0 || (last_ms && now_ms - *last_ms <= uint64_t{interval_s} * 1000)) {
    return false;
  }
  last_ms = now_ms;
  return true;
}

uint32_t InterfaceTable::Add(const NetworkInterfaceInfo& info, const OnDemandParameter& parameter) {
  uint32_t handle = 0;
  while (Find(handle) != nullptr) ++handle;
  if (handle == entries_.size()) entries_.emplace_back();
  RouterInterfaceEntry entry{.info = info, .on_demand_parameter = parameter};
  entry.info.max_block_size -= info.max_block_size % kBlockSizeStep;
  entry.info.name.back() = '\0';
  entries_[handle] = entry;
  return handle;
}

void InterfaceTable::Remove(uint32_t handle) {
  entries_[handle].reset();
  const auto is_its = [handle](const QueuedPacket& packet) { return packet.handle == handle; };
  const auto waiting = queued();
  queue_size_ = std::remove_if(waiting.begin(), waiting.end(), is_its) - waiting.begin();
}

RouterInterfaceEntry* InterfaceTable::Find(InterfaceSlot handle) {
  return handle && *handle < entries_.size() && entries_[*handle] ? &*entries_[*handle] : nullptr;
}

void InterfaceTable::DisownFrom(uint32_t instance) {
  for (auto& entry : entries_) {
    if (entry && entry->owner >= instance) entry->owner.reset();
  }
}

ResultCode InterfaceTable::Send(uint32_t handle, const NetworkAddress& next_hop, ByteView packet,
                                bool queue_if_busy) {
  // A link may bring in more than the others have room for.
  if (packet.size() > kMaxPacketSize) return ERR_MSGSIZE;
  const auto waiting = std::ranges::count(queued(), handle, &QueuedPacket::handle);
  const ResultCode result = waiting == 0 ? CallDriver(handle, next_hop, packet) : ERR_EXHAUSTED;
  if (result != ERR_EXHAUSTED || !queue_if_busy) return result;

  if (waiting == kMaxQueuedPerInterface || queue_size_ == queue_.size()) return ERR_EXHAUSTED;
  QueuedPacket& copy = queue_[queue_size_++];
  copy = {handle, next_hop, SysTimeGetMs(), static_cast<uint32_t>(packet.size())};
  std::ranges::copy(packet, copy.bytes.begin());
  return ERR_OK;
}

void InterfaceTable::Resend() {
  for (uint32_t handle = 0; queue_size_ != 0 && handle < entries_.size(); ++handle) {
    while (ResendOne(handle)) {
    }
  }
}

ResultCode InterfaceTable::CallDriver(uint32_t handle, const NetworkAddress& next_hop,
                                      ByteView packet) {
  const RouterInterfaceEntry* entry = Find(handle);
  if (entry == nullptr) return ERR_PARAMETER;
  return entry->info.send(entry->info.driver_handle, next_hop, packet.data(),
                          static_cast<uint32_t>(packet.size()));
}

bool InterfaceTable::ResendOne(uint32_t handle) {
  for (size_t i = 0; i < queue_size_; ++i) {
    const QueuedPacket& packet = queue_[i];
    if (packet.handle != handle) continue;
    const ResultCode result =
        CallDriver(handle, packet.next_hop, {packet.bytes.data(), packet.size});
    // A driver that unregisters from its callback has emptied its queue.
    if (Find(handle) == nullptr) return false;
    if (result != ERR_OK && MsSince(packet.time_ms) <= kMaxQueuedMs) continue;
    std::shift_left(queue_.begin() + i, queue_.begin() + queue_size_, 1);
    --queue_size_;
    return true;
  }
  return false;
}

}  // namespace obrinda::router
