// A stand-in V2 controller behind one link, and channels to it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <future>

#include <gmock/gmock.h>

#include "obrinda/arti.h"
#include "support/bytes.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v2/server.h"

namespace obrinda::test {

namespace v2 = peers::v2;
using peers::Fault;
using v2::Link;

// Far beyond what a sound exchange takes, also as the serial link's share of it.
inline constexpr uint32_t kPatienceMs = 1'000'000;
inline constexpr Link kAllLinks[] = {Link::kLevel2Route, Link::kLevel4, Link::kLevel2,
                                     Link::kSerial};

inline ByteVector Pattern(size_t size) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

inline ByteVector EchoRequest(ByteVector bytes) {
  bytes.insert(bytes.begin(), v2::kEcho);
  return bytes;
}

inline int32_t Send(int32_t channel, const ByteVector& request, uint32_t flags = ARTI_SYNCHRONOUS,
                    uint32_t timeout_ms = kPatienceMs) {
  return ARTISendData(channel, request.data(), static_cast<int32_t>(request.size()), flags,
                      timeout_ms);
}

// The first reply without its result; empty when there is none.
inline ByteVector TakeEcho(int32_t channel) {
  ByteVector reply(std::max(ARTIGetReplySize(channel), 2));
  if (ARTIGetValues(channel, reply.data(), static_cast<int32_t>(reply.size())) < 0) return {};
  return {reply.begin() + 2, reply.end()};
}

inline bool Echoes(int32_t channel, const ByteVector& bytes, uint32_t flags = ARTI_SYNCHRONOUS) {
  return Send(channel, EchoRequest(bytes), flags) == 0 && TakeEcho(channel) == bytes;
}

inline bool Reaches(int32_t channel, int32_t state) {
  return Eventually([&] { return ARTIGetState(channel) == state; });
}

// Keeps the controller from answering until it is opened.
class Gate {
 public:
  explicit Gate(v2::Controller& plc) {
    plc.EditReplies([state = state_](uint8_t, peers::OctetView, peers::Octets&) {
      state->reached = true;
      state->opened.wait(false);
    });
  }
  ~Gate() { Open(); }

  bool AwaitRequest() const {
    return Eventually([&] { return state_->reached.load(); });
  }
  void Open() {
    state_->opened = true;
    state_->opened.notify_all();
  }

 private:
  struct State {
    std::atomic<bool> reached = false;
    std::atomic<bool> opened = false;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Rig {
 public:
  explicit Rig(Link link = Link::kLevel2Route, const v2::Options& options = {})
      : plc(v2::NumberedProject(1), options),
        server(plc, link),
        flags(ARTI_SYNCHRONOUS | (options.order == std::endian::big ? ARTI_MOTOROLA : 0)),
        link_(link) {
    if (link == Link::kSerial) setenv("OBRINDA_COM2", server.device().c_str(), 1);
    channel = Open();
    EXPECT_GE(channel, 0);
  }
  ~Rig() {
    for (const int32_t opened : opened_) ARTICloseChannel(opened);
  }

  int32_t Open(int32_t buffer_size = 0) {
    const ARTITcpParams tcp{"127.0.0.1", server.port(), 0};
    ARTIDriverDesc desc{static_cast<uint32_t>(link_), {.tcp = tcp}};
    if (link_ == Link::kLevel2Route) desc.params.route_tcp = {0, 0, tcp};
    if (link_ == Link::kSerial) desc.params.serial = {1, 5, 0, 1};
    return opened_.emplace_back(ARTIOpenChannel(desc.type, &desc.params, 0, buffer_size));
  }

  v2::Controller plc;
  v2::Server server;
  const uint32_t flags;
  int32_t channel = -1;

 private:
  const Link link_;
  std::vector<int32_t> opened_;
};

class ArtiTest : public testing::Test {
  ScopedRuntime runtime_;
};

}  // namespace obrinda::test
