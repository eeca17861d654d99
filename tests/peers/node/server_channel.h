// The server's side of one channel: it puts a request together from blocks, and sends the reply in
// blocks. It knows neither addresses nor threads.
#pragma once

#include <functional>
#include <map>

#include "tests/peers/node/impairment.h"

namespace obrinda::peers::v3 {

struct ChannelTiming {
  // So many blocks of a reply may be on their way.
  uint32_t window = 16;
  // A client may sit on its acknowledgement for 200 ms. On a bad network far less serves better.
  std::chrono::milliseconds resend_after{500};
  std::chrono::milliseconds keep_alive_after{1000};
  // A client that is silent for so long loses its channel.
  std::chrono::milliseconds timeout{30000};
};

class ServerChannel {
 public:
  using Time = NodeClock::time_point;
  using Sender = std::function<void(OctetView package)>;

  struct Terms {
    uint16_t id = 0;
    size_t block_size = 0;
    uint32_t buffer_size = 0;
    ChannelTiming timing;
  };

  ServerChannel(const Terms& terms, Sender sender, Time now);

  const Terms& terms() const { return terms_; }

  // Takes a block, an acknowledgement or a keep-alive. True when that makes a request whole, which
  // then stays as it is until Reply. Throws Malformed.
  bool Receive(OctetView package, Time now);
  const Octets& request() const { return request_; }
  // Takes the bytes, and leaves a buffer in their place.
  void Reply(Octets& reply, Time now);

  // Sends what is due, and answers how many blocks that repeated.
  int Tick(Time now);
  Time next_due() const;
  bool TimedOut(Time now) const { return now >= last_heard_ + terms_.timing.timeout; }

 private:
  enum class Turn { kClient, kController, kServer };

  void OnAcknowledgement(uint32_t number, Time now);
  bool OnBlock(uint32_t number, OctetView package, Time now);
  void Append(OctetView package);
  void FillWindow(Time now);
  void SendBlock(uint32_t number, Time now);
  void Acknowledge(Time now);
  Packer Begin(uint8_t type, uint8_t flags);
  void Finish(Time now);

  const Terms terms_;
  const Sender sender_;
  Turn turn_ = Turn::kClient;
  Time last_heard_;
  Time last_sent_;
  Octets package_;

  Octets request_;
  std::optional<uint32_t> request_size_;  // while one is under way
  uint32_t request_crc_ = 0;
  uint32_t last_received_ = 0;
  std::map<uint32_t, Octets> early_;
  Time acknowledge_at_ = Time::max();

  Octets reply_;
  // The reply's blocks are numbered from first_ up to before end_.
  uint32_t first_ = 1;
  uint32_t unacknowledged_ = 1;
  uint32_t next_ = 1;
  uint32_t end_ = 1;
  Time resend_at_ = Time::max();
};

}  // namespace obrinda::peers::v3
