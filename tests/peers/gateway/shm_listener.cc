#include "tests/peers/gateway/shm_listener.h"

#include <utility>

#include "tests/peers/common/shared_words.h"

namespace obrinda::peers {
namespace {

constexpr char kServiceName[] = "GWDrvSharedMemShm";
constexpr size_t kServiceSize = 296;
constexpr std::array<uint32_t, 2> kMagic{0xAB4621FC, 0xF423121C};
constexpr size_t kFirstSlot = 16;
constexpr size_t kSlotSize = 28;
constexpr size_t kChunkSize = 10000;
constexpr std::chrono::microseconds kPollPeriod{250};

// Offsets in a slot, and in each of its two directions.
enum : size_t { kToGateway = 0, kToClient = 12, kState = 24 };
constexpr size_t kFlag = 0;
constexpr size_t kLength = 4;
constexpr size_t kReadOffset = 8;

enum : uint32_t { kFree, kRequested, kWaiting, kConnected, kClosedByClient, kClosedByGateway };

std::span<uint8_t> SlotOf(const platform::SharedArea& service, size_t slot) {
  return service.bytes().subspan(kFirstSlot + slot * kSlotSize, kSlotSize);
}

bool Advance(std::span<uint8_t> slot, uint32_t from, uint32_t to) {
  return WordAt(slot, kState).compare_exchange_strong(from, to);
}

// Null unless the client has made it, with the right size.
std::unique_ptr<platform::SharedArea> OpenDataArea(size_t slot, const char* direction) {
  auto area = platform::SharedArea::Open(std::string(kServiceName) + "_" + std::to_string(slot) +
                                         "_" + direction);
  if (area && area->bytes().size() != kChunkSize) area.reset();
  return area;
}

class SlotStream : public Stream {
 public:
  SlotStream(std::span<uint8_t> slot, size_t number, Complaints& complaints)
      : slot_(slot),
        to_gateway_(OpenDataArea(number, "ToGateway")),
        to_client_(OpenDataArea(number, "ToGwClient")),
        complaints_(complaints) {}

  bool has_areas() const { return to_gateway_ && to_client_; }

  bool Write(OctetView octets) override {
    while (!octets.empty()) {
      if (!Await(kToClient, 0)) return false;
      const OctetView chunk = octets.first(std::min(octets.size(), kChunkSize));
      std::ranges::copy(chunk, to_client_->bytes().begin());
      WordAt(slot_, kToClient + kLength) = static_cast<uint32_t>(chunk.size());
      WordAt(slot_, kToClient + kReadOffset) = 0;
      WordAt(slot_, kToClient + kFlag) = 1;
      octets = octets.subspan(chunk.size());
    }
    return true;
  }

 private:
  size_t Receive(std::span<uint8_t> into) override {
    if (!Await(kToGateway, 1)) return 0;
    const uint32_t length = WordAt(slot_, kToGateway + kLength);
    if (length == 0 || length > kChunkSize || WordAt(slot_, kToGateway + kReadOffset) != 0) {
      complaints_.Add("gateway slot: a chunk's length or read offset is wrong");
      return 0;
    }
    std::ranges::copy(to_gateway_->bytes().first(length), into.begin());
    WordAt(slot_, kToGateway + kReadOffset) = length;
    WordAt(slot_, kToGateway + kFlag) = 0;
    return length;
  }
  void Interrupt() override { interrupted_ = true; }

  bool Await(size_t direction, uint32_t flag) const {
    while (!interrupted_ && WordAt(slot_, kState) == kConnected) {
      if (WordAt(slot_, direction + kFlag) == flag) return true;
      std::this_thread::sleep_for(kPollPeriod);
    }
    return false;
  }

  const std::span<uint8_t> slot_;
  const std::unique_ptr<platform::SharedArea> to_gateway_;
  const std::unique_ptr<platform::SharedArea> to_client_;
  Complaints& complaints_;
  std::atomic<bool> interrupted_ = false;
};

}  // namespace

ShmListener::ShmListener(Handler handler) : handler_(std::move(handler)) { Start(); }

void ShmListener::Start() {
  if (service_) return;
  service_ = platform::SharedArea::Create(kServiceName, kServiceSize);
  if (!service_) throw std::runtime_error(std::string("no area ") + kServiceName);
  for (size_t offset = 0; offset < kServiceSize; offset += 4) WordAt(service_->bytes(), offset) = 0;
  WordAt(service_->bytes(), 0) = kMagic[0];
  WordAt(service_->bytes(), 4) = kMagic[1];
  stopping_ = false;
  watcher_ = std::thread([this] { Watch(); });
}

void ShmListener::Stop() {
  if (!service_) return;
  WordAt(service_->bytes(), 0) = 0;
  stopping_ = true;
  watcher_.join();
  HangUp();
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  service_.reset();
}

void ShmListener::HangUp() {
  const std::lock_guard guard(mutex_);
  for (Connection& connection : connections_) {
    if (connection.stream) connection.stream->Close();
  }
}

int ShmListener::open_connections() const {
  const std::lock_guard guard(mutex_);
  return std::ranges::count_if(
      connections_, [](const Connection& connection) { return connection.stream != nullptr; });
}

void ShmListener::Watch() {
  for (; !stopping_; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    const std::lock_guard guard(mutex_);
    for (size_t slot = 0; slot < kSlots; ++slot) {
      const uint32_t state = WordAt(SlotOf(*service_, slot), kState);
      if (!connections_[slot].stream) {
        if (state == kWaiting) Accept(slot);
        Advance(SlotOf(*service_, slot), kClosedByClient, kFree);
      } else if (state != kConnected) {
        connections_[slot].stream->Close();
      }
    }
  }
}

void ShmListener::Accept(size_t slot) {
  const std::span<uint8_t> words = SlotOf(*service_, slot);
  auto stream = std::make_unique<SlotStream>(words, slot, complaints_);
  const bool has_areas = stream->has_areas();
  if (!Advance(words, kWaiting, has_areas ? kConnected : kClosedByGateway)) return;
  if (!has_areas) return complaints_.Add("gateway slot: its data areas are not there");

  ++accepted_;
  Connection& connection = connections_[slot];
  if (connection.thread.joinable()) connection.thread.join();
  connection.stream = std::move(stream);
  connection.thread = std::thread([this, slot] { Run(slot); });
}

void ShmListener::Run(size_t slot) {
  handler_(*connections_[slot].stream);
  const std::lock_guard guard(mutex_);
  Advance(SlotOf(*service_, slot), kConnected, kClosedByGateway);
  connections_[slot].stream.reset();
}

}  // namespace obrinda::peers
