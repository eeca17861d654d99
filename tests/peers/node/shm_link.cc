/*
 * Passes packets between nodes through named shared memory. Each node owns a receive area whose
 * blocks other nodes claim, fill and announce with an event; broadcasts go through one common
 * area, used as a ring under a named lock. The thread that Start launches reads both and hands the
 * packets to receiver_. A started link needs Stop before it is destroyed, because destroying a
 * joinable std::thread ends the program.
 */
#include "tests/peers/node/shm_link.h"

#include "tests/peers/common/shared_words.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint8_t kAddresses = 100;
constexpr uint8_t kEverybody = 255;
constexpr uint32_t kBlocks = 5;
constexpr size_t kBlockSize = 516;
constexpr size_t kLongestPacket = 512;

// Four words and then the blocks: 16 + 5 * 516 = 2596. SendTo passes over an area of another size.
constexpr size_t kReceiveAreaSize = 2596;
enum : size_t { kState = 0, kBlockCount = 4, kClaimed = 8, kFilled = 12, kReceiveBlocks = 16 };
enum : uint32_t { kTaken = 1, kReady = 2 };

constexpr size_t kBroadcastAreaSize = 2640;
enum : size_t { kCounter = 0, kSequences = 4, kTimes = 24, kBroadcastBlocks = 60 };

constexpr uint32_t kPollMs = 5;
constexpr uint32_t kLockMs = 1000;
constexpr int kTriesWhenFull = 1000;

std::span<uint8_t> BlockOf(std::span<uint8_t> area, size_t first, uint32_t index) {
  return area.subspan(first + index * kBlockSize, kBlockSize);
}

std::optional<uint32_t> ClaimBlock(std::span<uint8_t> area) {
  for (uint32_t i = 0; i < std::min<uint32_t>(WordAt(area, kBlockCount), kBlocks); ++i) {
    // fetch_or answers the bits from before, so a zero bit means that this caller has set it, and
    // of two senders at once just one gets the block.
    if ((WordAt(area, kClaimed).fetch_or(1U << i) & 1U << i) == 0) return i;
  }
  return std::nullopt;
}

uint32_t NowMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

ShmLink::ShmLink(const ShmOptions& options) : base_name_(options.base_name) {
  address_ = options.address.value_or(0);
  while (!Take(address_)) {
    // A requested address gets a single try; otherwise the search goes from 0 to 99.
    if (options.address || ++address_ == kAddresses) throw std::runtime_error("no free address");
  }
  arrived_ = platform::NamedEvent::Open(NameOf("EVT", address_));
  broadcasts_ = platform::SharedArea::Create(NameOf("BCSHM"), kBroadcastAreaSize);
  broadcast_lock_ = platform::NamedLock::Open(NameOf("BCSEM"));
  if (!arrived_ || !broadcasts_ || !broadcast_lock_) throw std::runtime_error("no shared objects");
  // Broadcasts from before this node's start are not delivered.
  last_broadcast_ = WordAt(broadcasts_->bytes(), kCounter);
  WordAt(own_->bytes(), kBlockCount) = kBlocks;
  WordAt(own_->bytes(), kClaimed) = 0;
  WordAt(own_->bytes(), kFilled) = 0;
  // Comes last, because senders use the area once both bits are set, and clearing the words after
  // that would lose their blocks.
  WordAt(own_->bytes(), kState) |= kReady;
}

ShmLink::~ShmLink() { WordAt(own_->bytes(), kState) &= ~(kTaken | kReady); }

std::string ShmLink::NameOf(const char* prefix, std::optional<uint8_t> address) const {
  // With the default base name, "SHM" and 3 give SHMBlkDrvShm_3_0, and "BCSHM" without an address
  // gives BCSHMBlkDrvShm__0.
  return prefix + base_name_ + "_" + (address ? std::to_string(*address) : "") + "_0";
}

// Whoever has the claim owns the address, whatever a dead owner has left in the state bits.
bool ShmLink::Take(uint8_t address) {
  own_ = platform::SharedArea::Create(NameOf("SHM", address), kReceiveAreaSize);
  if (!own_ || !own_->TryClaim()) return false;
  WordAt(own_->bytes(), kState) = kTaken;
  return true;
}

void ShmLink::Start(Receiver receiver) {
  receiver_ = std::move(receiver);
  listener_ = std::thread([this] {
    while (!stopping_) {
      // Only when told to, so that a sender that forgets the event is found out.
      if (arrived_->Wait(kPollMs)) ReadOwnArea();
      // A broadcast sets no event, so this looks in each round.
      ReadBroadcasts();
    }
  });
}

void ShmLink::Stop() {
  stopping_ = true;
  listener_.join();
}

void ShmLink::Send(OctetView to, OctetView packet) {
  if (packet.size() > kLongestPacket) return;
  if (to.empty() || to[0] == kEverybody) return Broadcast(packet);
  SendTo(to[0], packet);
}

void ShmLink::Fill(std::span<uint8_t> block, OctetView packet) const {
  Octets content;
  Packer(content).U16(packet.size()).U8(address_).U8(0).Raw(packet);
  std::ranges::copy(content, block.begin());
}

void ShmLink::SendTo(uint8_t address, OctetView packet) const {
  const auto target = platform::SharedArea::Open(NameOf("SHM", address));
  if (!target || target->bytes().size() != kReceiveAreaSize) return;
  const std::span<uint8_t> area = target->bytes();
  // The state is read anew for each try, so a node that goes away ends the wait, which otherwise
  // lasts at least 1000 * 100 us = 0.1 s.
  for (int i = 0; i < kTriesWhenFull && WordAt(area, kState) == (kTaken | kReady); ++i) {
    if (const auto index = ClaimBlock(area)) {
      Fill(BlockOf(area, kReceiveBlocks, *index), packet);
      WordAt(area, kFilled) |= 1U << *index;
      if (const auto event = platform::NamedEvent::Open(NameOf("EVT", address))) event->Set();
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void ShmLink::Broadcast(OctetView packet) const {
  if (!broadcast_lock_->Enter(kLockMs)) return;
  const std::span<uint8_t> area = broadcasts_->bytes();
  const uint32_t number = ++WordAt(area, kCounter);
  const uint32_t index = number % kBlocks;
  Fill(BlockOf(area, kBroadcastBlocks, index), packet);
  WordAt(area, kSequences + 4 * index) = number;
  WordAt(area, kTimes + 4 * index) = NowMs();
  broadcast_lock_->Leave();
}

void ShmLink::ReadOwnArea() const {
  const std::span<uint8_t> area = own_->bytes();
  for (uint32_t i = 0; i < kBlocks; ++i) {
    if ((WordAt(area, kFilled) & 1U << i) == 0) continue;
    Deliver(BlockOf(area, kReceiveBlocks, i));
    // kFilled goes before kClaimed: in the other order a sender could claim and fill the block in
    // between, and its new bit would be wiped out. Both wait for Deliver, which reads the block in
    // place.
    WordAt(area, kFilled) &= ~(1U << i);
    WordAt(area, kClaimed) &= ~(1U << i);
  }
}

void ShmLink::ReadBroadcasts() {
  const std::span<uint8_t> area = broadcasts_->bytes();
  if (WordAt(area, kCounter) == last_broadcast_ || !broadcast_lock_->Enter(kLockMs)) return;
  const uint32_t counter = WordAt(area, kCounter);
  std::vector<Octets> blocks;
  // Older ones are overwritten by now: after 7, a counter of 14 leaves 10 to 14. The unsigned
  // difference also holds when the counter wraps.
  for (uint32_t left = std::min(counter - last_broadcast_, kBlocks); left != 0; --left) {
    const uint32_t number = counter - left + 1;
    const OctetView block = BlockOf(area, kBroadcastBlocks, number % kBlocks);
    if (WordAt(area, kSequences + 4 * (number % kBlocks)) == number) {
      blocks.emplace_back(block.begin(), block.end());
    }
  }
  broadcast_lock_->Leave();
  last_broadcast_ = counter;
  // The copies let receiver_ run without the lock, which it needs itself if it sends a broadcast.
  for (const Octets& block : blocks) Deliver(block);
}

// A block that makes no sense is handed on as an empty packet, of which the node complains.
void ShmLink::Deliver(OctetView block) const {
  Unpacker in(block);
  const size_t length = in.U16();
  const OctetView sender = in.Raw(1);
  const bool sound = in.U8() == 0 && length <= kLongestPacket;
  if (sender[0] != address_) receiver_(sender, in.Raw(sound ? length : 0));
}

}  // namespace obrinda::peers::v3
