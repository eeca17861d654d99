// CVelmor and its device for the local V3 network, against a stand-in node over UDP.
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "plc/devices/arti3/com_arti3.h"
#include "support/byte_writer.h"
#include "support/text.h"
#include "tests/harness/counted_new.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/node/node.h"

namespace obrinda::test {

namespace {

using namespace std::chrono_literals;
using peers::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace stand_in = peers::v3;

constexpr size_t kServiceHeaderSize = 20;

// Makes the library's time pass faster while it lives. On a slow machine it slows down too.
class Hurry {
 public:
  explicit Hurry(uint32_t factor = 10)
      : thread_([factor](const std::stop_token& stop) {
          for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) {
            platform::AdvanceTicks(factor);
          }
        }) {}

 private:
  std::jthread thread_;
};

ByteVector EchoRequest(size_t size, uint8_t seed) {
  ByteVector request = Hex("55cd 1000 7000 0100 00000000");
  ByteWriter(&request).U32(size - kServiceHeaderSize).U32(0);
  while (request.size() < size) request.push_back(seed + request.size() % 251);
  return request;
}

bool Echoes(ByteView request, ByteView reply) {
  return reply.size() == request.size() &&
         std::ranges::equal(request.subspan(kServiceHeaderSize), reply.subspan(kServiceHeaderSize));
}

class Arti3Test : public ::testing::Test {
 protected:
  static constexpr stand_in::ChannelTiming kTiming{
      .resend_after = 10ms, .keep_alive_after = 20ms, .timeout = 120s};

  void StartNode(const stand_in::Options& options = {}) {
    controller_.emplace(stand_in::NumberedProject(200), options);
    node_.emplace(*controller_, stand_in::NodeOptions{.timing = kTiming});
    description_.parameters = {{0, "Address", node_->address_text()}};
  }
  void TearDown() override {
    plc_.reset();
    if (node_) {
      EXPECT_THAT(node_->complaints(), IsEmpty());
    }
  }

  // A hurried attempt may miss its answer, and then the next one connects.
  bool Connect() {
    const Hurry hurry;
    plc_.emplace(&config_, &description_, OBRINDA_INVALID_HANDLE);
    plc_->Connect(1000, nullptr, true);
    return Eventually([&] { return plc_->GetState() == STATE_RUNNING; });
  }
  CPLCComARTI3& MakeDevice() {
    return device_.emplace(&config_, &description_, LogOpen("", nullptr));
  }
  bool OpenDevice() {
    const Hurry hurry;
    MakeDevice();
    return Eventually([&] { return device_->Open() == kDeviceOk; });
  }

  bool Echo(size_t size, uint8_t seed) {
    const ByteVector request = EchoRequest(size, seed);
    uint8_t* reply = nullptr;
    uint32_t reply_size = 0;
    const bool sent = plc_->SyncSendService(request.data(), size, &reply, &reply_size) == RESULT_OK;
    const std::unique_ptr<uint8_t, decltype(&std::free)> owned(reply, &std::free);
    return sent && reply_size == size && Echoes(request, {reply, reply_size});
  }
  void ExpectReadsAndWrites() {
    const char* name = "App.Main.v7";
    const int32_t value = 0x01020304;
    const void* data = &value;
    ASSERT_EQ(plc_->SyncWriteVarsToPlc(&name, 1, &data), RESULT_OK);
    EXPECT_EQ(controller_->Get<int32_t>(name), value);

    controller_->Set<int32_t>(name, 42);
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc_->SyncReadVarsFromPlc(&name, 1, &values, &count);
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(Load<int32_t>(values[0]->data), 42);
    plc_->SyncReadVarsFromPlcReleaseValues(list);
  }

  const ScopedRuntime runtime_{
      "[CmpRouter]\n0.MainNet=ether x\n[CmpChannelMgr]\nChannelTimeoutMs=600000\n"};
  PlcConfig config_{.name = "Plant",
                    .interface_type = IT_ARTI3,
                    .logging = true,
                    .timeout = 10'000'000,
                    .reconnecttime = 100,
                    .log_filter = kLogInfo | kLogError};
  PlcDeviceDesc description_;
  std::optional<stand_in::Controller> controller_;
  std::optional<stand_in::Node> node_;
  std::optional<CVelmor> plc_;
  std::optional<CPLCComARTI3> device_;
};

TEST_F(Arti3Test, ConnectsByAddressAndCarriesLargeMessages) {
  StartNode();
  ASSERT_TRUE(Connect());
  ExpectReadsAndWrites();
  EXPECT_TRUE(Echo(400'000, 1));
  EXPECT_EQ(plc_->Disconnect(), RESULT_OK);
  EXPECT_TRUE(Eventually([&] { return node_->requests(stand_in::kCloseRequest) != 0; }));
  EXPECT_EQ(controller_->held(), stand_in::Held{});
}

TEST_F(Arti3Test, ConnectsByNameAndFollowsANodeThatMoves) {
  StartNode();
  description_.parameters = {{0, "Address", "plc"}};
  ASSERT_TRUE(Connect());
  ExpectReadsAndWrites();

  stand_in::Node moved(*controller_, {.timing = kTiming});
  node_->CloseChannels(ERR_CHANNEL_UNKNOWN);
  node_.reset();
  const Hurry hurry(20);
  ASSERT_TRUE(
      Eventually([&] { return moved.open_channels() != 0 && plc_->GetState() == STATE_RUNNING; }));
  ExpectReadsAndWrites();
  plc_.reset();
}

TEST_F(Arti3Test, OnABadNetworkEveryMessageArrivesWholeOnceAndInOrder) {
  StartNode();
  ASSERT_TRUE(Connect());
  node_->Impair({.seed = 7, .dropped = 10, .duplicated = 5, .reordered = 5, .delay = 2ms});
  const Hurry hurry(100);
  constexpr int kMessages = 20;
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(Echo(i == 0 ? 400'000 : 24 + i * i * 20, i)) << i;
  ExpectReadsAndWrites();

  EXPECT_EQ(controller_->requests(stand_in::kEcho), kMessages);
  EXPECT_GT(node_->impaired().dropped, 100);
  EXPECT_GT(node_->impaired().duplicated, 50);
  EXPECT_GT(node_->impaired().reordered, 50);
}

TEST_F(Arti3Test, ANodeThatGoesSilentEndsInATimeoutAndAReconnect) {
  StartNode();
  ASSERT_TRUE(Connect());
  node_->SetSilent(true);
  {
    const Hurry hurry(2000);
    EXPECT_FALSE(Echo(100, 1));
  }
  EXPECT_THAT(LoggedEntries(), ::testing::Contains(::testing::Field(&LogEntry::error_id, 418)));
  EXPECT_NE(plc_->GetState(), STATE_RUNNING);

  node_->SetSilent(false);
  const Hurry hurry(20);
  ASSERT_TRUE(Eventually([&] { return plc_->GetState() == STATE_RUNNING; }));
  ExpectReadsAndWrites();
}

// Its attempts to open a channel and its requests would each keep the caller for many seconds.
TEST_F(Arti3Test, ADisconnectComesBackAtOnceFromASilentNode) {
  StartNode();
  ASSERT_TRUE(Connect());
  peers::FaultPlan& faults = node_->faults();
  faults.Add({.fault = Fault::kSilence, .only = stand_in::kWholeRequest, .times = peers::kAlways});
  auto reading = std::async(std::launch::async, [&] { return Echo(100, 1); });
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 1; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { plc_->Disconnect(); }));
  EXPECT_FALSE(reading.get());

  faults.Add({.fault = Fault::kSilence, .only = stand_in::kOpenRequest, .times = peers::kAlways});
  auto connecting =
      std::async(std::launch::async, [&] { return plc_->Connect(1000, nullptr, true); });
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 2; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { plc_->Disconnect(); }));
  EXPECT_NE(connecting.get(), RESULT_OK);

  // The destructor, while the reconnect thread tries again.
  {
    const Hurry hurry;
    ASSERT_NE(plc_->Connect(1000, nullptr, true), RESULT_OK);
  }
  const int fired = faults.fired();
  ASSERT_TRUE(Eventually([&] { return faults.fired() > fired; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { plc_.reset(); }));
}

TEST_F(Arti3Test, ASteadyReadAllocatesNothing) {
  StartNode();
  ASSERT_TRUE(Connect());
  const char* name = "App.Main.v7";
  VarValue** values = nullptr;
  uint32_t count = 0;
  const VarListHandle list = plc_->SyncReadVarsFromPlc(&name, 1, &values, &count);
  const size_t before = thread_allocations;
  int failures = 0;
  for (int i = 0; i < 20; ++i)
    failures += plc_->SyncReadVarsFromPlc(list, &values, &count) != RESULT_OK ? 1 : 0;
  EXPECT_EQ(thread_allocations, before);
  EXPECT_EQ(failures, 0);
}

TEST_F(Arti3Test, ScansTheNetwork) {
  struct Listener : CNotifyCallback {
    int Notify(CVelmor*, NotifyKind, intptr_t value) override {
      const auto& record = *reinterpret_cast<const PlcScanResult*>(value);
      lines.push_back(record.result != RESULT_OK
                          ? Format("end %d, last %d", record.result, record.last)
                          : Format("%s %s/%s/%s %x", record.address,
                                   Narrow(record.node_name).c_str(),
                                   Narrow(record.device_name).c_str(),
                                   Narrow(record.vendor_name).c_str(), record.values[1]));
      ++count;
      return 0;
    }
    std::vector<std::string> lines;
    std::atomic<int> count = 0;
  } listener;
  StartNode();
  plc_.emplace(nullptr, nullptr, OBRINDA_INVALID_HANDLE);
  ASSERT_EQ(plc_->ScanNetwork(nullptr, &listener), RESULT_OK);
  EXPECT_TRUE(Eventually([&] { return listener.count == 1; }));
  platform::AdvanceTicks(10001);
  plc_.reset();
  EXPECT_THAT(listener.lines,
              ElementsAre(node_->address_text() + " plc/Stand-in controller/Obrinda 12340001",
                          Format("end %d, last 1", RESULT_TIMEOUT)));
}

TEST_F(Arti3Test, TheNameServiceNeverReachesADeletedDevice) {
  std::atomic<int> records = 0;
  const ScanCallback count = [](void* counter, PlcScanResult*) {
    ++*static_cast<std::atomic<int>*>(counter);
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MakeDevice().ScanNetwork(&records, count), kDeviceOk);
  EXPECT_EQ(MakeDevice().ScanNetwork(&records, count), kDeviceScanBusy);
  platform::AdvanceTicks(10001);
  ASSERT_TRUE(Eventually([&] { return device_->ScanNetwork(&records, count) == kDeviceOk; }));
  // Its end comes after that of a deleted device at least.
  platform::AdvanceTicks(10001);
  EXPECT_TRUE(Eventually([&] { return records != 0; }));
  device_.reset();
  EXPECT_EQ(records, 1);
}

TEST_F(Arti3Test, ALateReplyNeverAnswersTheNextRequest) {
  StartNode();
  ASSERT_TRUE(OpenDevice());
  node_->SetSilent(true);
  device_->SetTimeout(10);
  ByteVector request = EchoRequest(2000, 1);
  ByteVector reply;
  EXPECT_EQ(device_->SendService(request, &reply), kDeviceFailed);

  // The first request is still being sent while its memory is used for the second.
  const ByteVector first = request;
  std::ranges::copy(EchoRequest(2000, 2), request.begin());
  EXPECT_EQ(device_->SendService(request, &reply), kDeviceFailed);
  std::vector<ByteVector> served;
  controller_->EditReplies([&](uint32_t, peers::OctetView seen, peers::Octets&) {
    served.emplace_back(seen.begin(), seen.end());
  });
  device_->SetTimeout(config_.timeout);
  node_->SetSilent(false);
  const Hurry hurry;
  ASSERT_TRUE(Eventually([&] { return device_->SendService(request, &reply) == kDeviceOk; }));
  EXPECT_TRUE(Echoes(request, reply));
  EXPECT_EQ(controller_->requests(stand_in::kEcho), 2);
  node_.reset();
  EXPECT_THAT(served, ElementsAre(first, request));
}

TEST_F(Arti3Test, OpenAgreesOnBufferSizeAndByteOrder) {
  StartNode({.order = std::endian::big});
  config_.buffersize = 5000;
  ASSERT_TRUE(OpenDevice());
  EXPECT_TRUE(Logged("open channel successfull, CommBuffersize = 10000, bMotorola = 1"));
  EXPECT_EQ(device_->Login(), kDeviceOk);
  EXPECT_EQ(device_->SendService(EchoRequest(10001, 1), nullptr), kDeviceFailed);
  EXPECT_EQ(device_->Close(), kDeviceOk);
  EXPECT_EQ(device_->SendService(EchoRequest(100, 1), nullptr), kDeviceFailed);
}

TEST_F(Arti3Test, OpenNeedsExactlyOneNodeOfTheName) {
  EXPECT_EQ(MakeDevice().Open(), kDeviceFailed);
  EXPECT_TRUE(Logged("CPLCComARTI3: <-Open() No valid PlcAddress"));

  StartNode();
  const stand_in::Node twin(*controller_);
  description_.parameters = {{0, "Address", "plc"}};
  const std::jthread end_window([] {
    EXPECT_TRUE(Eventually([] { return Logged("Several plcs with the same nodename <plc>"); }));
    platform::AdvanceTicks(5001);
  });
  EXPECT_EQ(MakeDevice().Open(), kDeviceFailed);
  EXPECT_TRUE(Logged("CPLCComARTI3: <-Open() Could not resolve nodename <plc>"));
}

}  // namespace
}  // namespace obrinda::test
