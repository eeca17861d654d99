// A link protocol over a line that is a script: no socket, no thread and no waiting.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "arti/driver/driver.h"

namespace obrinda::test {

template <typename Link>
class ScriptedDriver final : public Link {
 public:
  template <typename... Args>
  explicit ScriptedDriver(Args... args) : Link(arti::Target{}, args...) {}

  // Nothing when the link failed.
  std::optional<ByteVector> Ask(ByteVector request, uint32_t flags = 0, arti::Route route = {}) {
    ByteVector reply;
    if (!this->Exchange({nullptr, route, flags, 0, std::move(request)}, &reply)) return {};
    return reply;
  }

  // What the controller sends. A read that comes to the end of an entry times out there.
  std::deque<ByteVector> input;
  // How many bytes each of the next sends takes; 0 is a time-out.
  std::deque<size_t> send_limits;

  std::vector<ByteVector> sent;
  std::vector<uint32_t> pauses;

 private:
  arti::Match MatchesLine(const arti::Target&) const override { return arti::Match::kOtherTarget; }
  bool OpenTransport() override { return false; }
  void CloseTransport() override {}
  void Interrupt() override {}
  void SetTransportTimeout(uint32_t) override {}

  size_t ReceiveRaw(ByteSpan buffer) override {
    if (input.empty()) return 0;
    const ByteView rest = ByteView(input.front()).subspan(position_);
    const size_t count = std::min(buffer.size(), rest.size());
    std::ranges::copy(rest.first(count), buffer.begin());
    position_ += count;
    if (count < buffer.size()) {
      input.pop_front();
      position_ = 0;
    }
    return count;
  }

  size_t SendRaw(ByteView data) override {
    if (!send_limits.empty()) {
      data = data.first(std::min(data.size(), send_limits.front()));
      send_limits.pop_front();
    }
    if (!data.empty()) sent.emplace_back(data.begin(), data.end());
    return data.size();
  }

  bool Pause(uint32_t ms) override {
    pauses.push_back(ms);
    return true;
  }

  size_t position_ = 0;
};

}  // namespace obrinda::test
