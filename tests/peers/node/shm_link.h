// The link of a stand-in V3 node over shared memory.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include "platform/named_sync.h"
#include "platform/shared_area.h"
#include "tests/peers/node/link.h"

namespace obrinda::peers::v3 {

// The link has one address bit, so a router that knows no parent takes every odd address for that
// of all nodes: it can reach only a node with an even one.
struct ShmOptions {
  // Without one it takes the first that is free.
  std::optional<uint8_t> address;
  std::string base_name = "BlkDrvShm";
};

class ShmLink : public NodeLink {
 public:
  // Throws std::runtime_error.
  explicit ShmLink(const ShmOptions& options = {});
  ~ShmLink() override;

  Octets address() const override { return {address_}; }
  uint32_t address_bits() const override { return 1; }
  void Start(Receiver receiver) override;
  void Stop() override;
  // Waits a moment for a receiver whose blocks are all full.
  void Send(OctetView to, OctetView packet) override;

 private:
  std::string NameOf(const char* prefix, std::optional<uint8_t> address = std::nullopt) const;
  bool Take(uint8_t address);
  void Fill(std::span<uint8_t> block, OctetView packet) const;
  void SendTo(uint8_t address, OctetView packet) const;
  void Broadcast(OctetView packet) const;
  void ReadOwnArea() const;
  void ReadBroadcasts();
  void Deliver(OctetView block) const;

  const std::string base_name_;
  uint8_t address_ = 0;
  std::unique_ptr<platform::SharedArea> own_;
  std::unique_ptr<platform::NamedEvent> arrived_;
  std::unique_ptr<platform::SharedArea> broadcasts_;
  std::unique_ptr<platform::NamedLock> broadcast_lock_;
  uint32_t last_broadcast_ = 0;
  Receiver receiver_;
  std::atomic<bool> stopping_ = false;
  std::thread listener_;
};

}  // namespace obrinda::peers::v3
