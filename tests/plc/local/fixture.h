// CVelmor on a V3 controller that is reached without a network: what every such way must show.
#pragma once

#include <future>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "platform/clock.h"
#include "tests/harness/child.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::test {

namespace peer = peers::v3;
using testing::IsEmpty;

class LocalWay : public testing::Test {
 protected:
  static constexpr char kBlock[] = "App.Main.block";
  static constexpr int32_t kBlockSize = 25000;

  // Connecting is mostly waiting for timers, so the clock runs faster meanwhile.
  static bool Soon(const std::function<bool()>& condition, uint32_t step_ms = 4) {
    return Eventually([&] {
      platform::AdvanceTicks(step_ms);
      return condition();
    });
  }

  // For a node of the V3 network; the runtime starts with the router on that interface.
  static std::string MainNet(const std::string& interface) {
    return "[CmpRouter]\n0.MainNet=" + interface + "\n";
  }

  [[nodiscard]] bool Connect(InterfaceType type, const std::string& address) {
    const PlcConfig config{.name = "Plc",
                           .interface_type = type,
                           .timeout = 100'000,
                           .reconnecttime = 10,
                           .gateway = GatewayConnection{"SharedMemory"}};
    const PlcDeviceDesc description{
        .parameters = {{0, "Address", address}, {0, "DontExpandSimpleTypeArrays", 1}}};
    plc_.emplace(&config, &description, kInvalidHandle);
    const auto connecting =
        std::async(std::launch::async, [&] { plc_->Connect(1, nullptr, true); });
    return Runs();
  }

  [[nodiscard]] bool Runs() {
    return Soon([&] { return plc_->GetState() == STATE_RUNNING; });
  }

  // Empty on failure.
  peers::Octets Read(const char* name, size_t size) {
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc_->SyncReadVarsFromPlc(&name, 1, &values, &count);
    if (list == 0) return {};
    peers::Octets value(values[0]->data, values[0]->data + (values[0]->valid != 0 ? size : 0));
    plc_->SyncReadVarsFromPlcReleaseValues(list);
    return value;
  }

  // Both messages are more than twice as long as a gateway's chunk, and hold every byte value.
  void ExpectReadsAndWrites() {
    peers::Octets block(kBlockSize);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + i / 256);
    const char* name = kBlock;
    const void* data = block.data();
    EXPECT_EQ(plc_->SyncWriteVarsToPlc(&name, 1, &data), RESULT_OK);
    EXPECT_TRUE(controller_.GetBytes(kBlock) == block);
    std::ranges::reverse(block);
    controller_.SetBytes(kBlock, block);
    EXPECT_TRUE(Read(kBlock, kBlockSize) == block);
  }

  // The other process has so many numbered variables, and is killed while they are being read.
  void ExpectToOutlive(uint32_t variables, const std::function<void()>& kill,
                       const std::function<void()>& start) {
    std::vector<std::string> texts;
    std::vector<const char*> names;
    texts.reserve(variables);
    for (uint32_t i = 0; i < variables; ++i) {
      names.push_back(texts.emplace_back("App.Main.v" + std::to_string(i)).c_str());
    }
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc_->SyncReadVarsFromPlc(names.data(), variables, &values, &count);
    ASSERT_NE(list, 0U);

    std::atomic<int> reads = 0;
    auto reading = std::async(std::launch::async, [&] {
      while (plc_->SyncReadVarsFromPlc(list, &values, &count) == RESULT_OK) ++reads;
    });
    EXPECT_TRUE(Eventually([&] { return reads >= 2; }));
    kill();
    // Until the read has failed, and an attempt to reconnect too.
    EXPECT_TRUE(Soon([&] { return plc_->IsReconnectActive() >= 2; }, 5000));
    reading.get();
    EXPECT_EQ(values, nullptr);

    start();
    ASSERT_TRUE(Runs());
    EXPECT_EQ(Read("App.Tank.setpoint", 4), Hex("32000000"));
  }

  // A thread that polls every millisecond would sleep hundreds of times.
  static void ExpectAsleep(const std::string& thread_name) {
    ASSERT_TRUE(Eventually([&] { return SleepCount(thread_name) > 0; }));
    const int before = SleepCount(thread_name);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(SleepCount(thread_name) - before, 20);
  }

  // Each test ends it before its runtime and its peer.
  std::optional<CVelmor> plc_;
  peer::Controller controller_{
      {.variables = {{kBlock, peer::ArrayOf(peer::Scalar(peer::kByte), {{1, kBlockSize}})}}}};
};

}  // namespace obrinda::test
