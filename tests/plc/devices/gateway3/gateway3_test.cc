// The device against the stand-in gateway, over TCP.
#include <atomic>
#include <future>
#include <mutex>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "plc/devices/gateway3/com_gateway3.h"
#include "support/text.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/gateway/tcp_gateway.h"

namespace obrinda {
namespace {

namespace peer = peers::v3;
using peers::Fault;
using test::Eventually;
using testing::ElementsAre;

// So long that only a jump of the clock makes it pass.
constexpr uint32_t kTimeoutMs = 100'000;
constexpr uint32_t kPatienceMs = kTimeoutMs * 3 * 2;

// The gateway may see a request before the client has noted the time of it. Any call that takes the
// client's lock waits for that.
void LetTimePass(uint32_t ms) {
  EnumCommDrivers(nullptr);
  platform::AdvanceTicks(ms);
}

class ScanLog {
 public:
  static void Note(void* log, PlcScanResult* record) {
    auto& self = *static_cast<ScanLog*>(log);
    const std::lock_guard guard(self.mutex_);
    self.lines_.push_back(record->last != 0
                              ? Format("end %d", record->result)
                              : Format("%s<%s %s/%s %X %X %X %u", record->address,
                                       record->parent_address, Narrow(record->node_name).c_str(),
                                       Narrow(record->vendor_name).c_str(), record->values[0],
                                       record->values[1], record->values[2], record->short_value));
  }

  std::vector<std::string> lines() {
    const std::lock_guard guard(mutex_);
    return lines_;
  }
  std::vector<std::string> AwaitEnd() {
    EXPECT_TRUE(Eventually([&] { return !lines().empty() && lines().back().starts_with("end"); }));
    return lines();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Gateway3 : public testing::Test {
 protected:
  ~Gateway3() override {
    device_.reset();
    EXPECT_TRUE(Eventually([&] { return gateway_.open_connections() == 0; }));
    EXPECT_THAT(gateway_.complaints(), testing::IsEmpty());
  }

  CPLCComGateway3& Make(const char* address = "0001") {
    const PlcDeviceDesc description{.parameters = {{0, "Address", address}}};
    return device_.emplace(&config_, &description, logger_);
  }

  // Opens, and ends the window of each resolution once its answer has been handled.
  DeviceResult OpenResolving(int resolutions) {
    // A reply to nobody follows each answer, and its log line shows that both have arrived.
    gateway_.EditReplies([this](uint32_t command, peers::Octets& reply) {
      if (command != peer::kResolveName) return;
      const peers::Octets stray{0, 0, 0, 0, ++answers_, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
      reply.insert(reply.end(), stray.begin(), stray.end());
    });
    const int before = answers_;
    auto opened = std::async(std::launch::async, [&] { return device_->Open(); });
    for (int i = before + 1; i <= before + resolutions; ++i) {
      EXPECT_TRUE(Eventually([&] { return test::Logged(Format("unknown request id %d)", i)); }));
      platform::AdvanceTicks(v3::NameResolution::kWindowMs);
    }
    return opened.get();
  }

  bool Logged(std::string_view text) const { return test::Logged(text, logger_); }

  peer::Controller plc_{peer::NumberedProject(3)};
  peer::Controller twin_{{}, {.order = std::endian::big}};
  std::atomic<uint8_t> answers_ = 0;
  peer::TcpGateway gateway_{plc_};
  test::ScopedRuntime runtime_;
  const LogOptions log_options_{"Device", 1, kLogTypeNormal, 0xFF, 500};
  Handle logger_ = LogCreate(&log_options_, nullptr);
  PlcConfig config_{.name = "Plc",
                    .interface_type = IT_GATEWAY3,
                    .logging = true,
                    .timeout = kTimeoutMs,
                    .gateway = GatewayConnection{"tcp/ip", "127.0.0.1", gateway_.port()},
                    .log_filter = 0xFF};
  ScanLog scan_;
  std::optional<CPLCComGateway3> device_;
};

TEST_F(Gateway3, CVelmorWritesAndReadsThroughEveryGatewayVersion) {
  const PlcDeviceDesc description{.parameters = {{0, "Address", "0001"}}};
  for (const peer::GatewayVersion version : {peer::GatewayVersion{0, 2}, {0, 3}, {0, 4}, {1, 0}}) {
    gateway_.SetOptions({.version = version, .progress_reports = 1});
    CVelmor plc(&config_, &description, OBRINDA_INVALID_HANDLE);
    ASSERT_EQ(plc.Connect(60'000, nullptr, true), RESULT_OK);
    const char* names[] = {"App.Main.v1"};
    const int32_t written = 100 + version.minor;
    const void* data[] = {&written};
    EXPECT_EQ(plc.SyncWriteVarsToPlc(names, 1, data), RESULT_OK);
    EXPECT_EQ(plc_.Get<int32_t>(names[0]), written);
    VarValue** values = nullptr;
    uint32_t count = 0;
    ASSERT_NE(plc.SyncReadVarsFromPlc(names, 1, &values, &count), 0u);
    EXPECT_EQ(Load<int32_t>(values[0]->data), written);
  }
  EXPECT_EQ(gateway_.requests(peer::kCloseChannel), 4);
}

TEST_F(Gateway3, TakesByteOrderAndBufferSizeFromTheChannel) {
  gateway_.SetNodes({{&twin_, {0x000A, 0x0B01}}});
  const PlcIni ini("plcs.ini", 0,
                   Format("[Server]\nPLC0=A\n[PLC:A]\ngateway=Tcp/Ip\ngatewayport=%u\nlogevents=1\n"
                          "buffersize=500\nparameters=1\nparameter0=Address\nvalue0=000A.0B01\n",
                          gateway_.port()));
  CPLCComGateway3& device = device_.emplace(ini, logger_);
  EXPECT_EQ(device.GetInitResult(), InitResult::kReady);
  EXPECT_EQ(device.Login(), kDeviceFailed);
  ASSERT_EQ(device.Open(), kDeviceOk);
  EXPECT_TRUE(Logged("open channel successfull, CommBuffersize = 10000, bMotorola = 1"));
  EXPECT_EQ(device.Login(), kDeviceOk);
  EXPECT_EQ(device.Close(), kDeviceOk);
  EXPECT_EQ(gateway_.open_channels(), 0);
  EXPECT_EQ(device.Close(), kDeviceFailed);

  gateway_.EditReplies([](uint32_t command, peers::Octets& reply) {
    if (command == peer::kOpenChannel) reply[16 + 7] = 0x7F;
  });
  EXPECT_EQ(device.Open(), kDeviceFailed) << "a senseless buffer size";
  EXPECT_EQ(device.Login(), kDeviceFailed);
  gateway_.EditReplies([](uint32_t, peers::Octets&) {});
  EXPECT_EQ(device.Open(), kDeviceOk);
  EXPECT_EQ(Load<uint32_t>(&gateway_.last_request(peer::kOpenChannel)[16 + 36]), 10000u);
}

TEST_F(Gateway3, SaysWhyItCannotOpen) {
  EXPECT_EQ(Make("").Open(), kDeviceFailed);
  EXPECT_TRUE(Logged("<-Open() No valid PlcAddress"));
  EXPECT_EQ(device_->Close(), kDeviceOk);
  gateway_.Stop();
  config_.gateway->comm_driver = "";
  EXPECT_EQ(Make().Open(), kDeviceFailed);
  EXPECT_TRUE(Logged("<-Open() Failed to open Gateway (Result = 256)"));
  config_.gateway->comm_driver = "Serial";
  EXPECT_EQ(Make().Open(), kDeviceFailed);
  EXPECT_TRUE(Logged("<-Open() No matching CommDriver available"));
  config_.gateway.reset();
  EXPECT_EQ(Make().ScanNetwork(&scan_, ScanLog::Note), kDeviceFailed);
  EXPECT_TRUE(Logged("<-ScanNetwork() No matching CommDriver available"));
}

TEST_F(Gateway3, ResolvesItsNameAgainWhenTheControllerHasMoved) {
  Make("plc");
  const platform::Deadline window(v3::NameResolution::kWindowMs);
  ASSERT_EQ(OpenResolving(1), kDeviceOk);
  EXPECT_TRUE(window.passed());
  EXPECT_TRUE(Logged("Open() PlcAddress = 0001"));
  device_->Close();

  gateway_.SetNodes({{&plc_, {0x0002}}});
  ASSERT_EQ(OpenResolving(1), kDeviceOk);
  EXPECT_EQ(device_->Login(), kDeviceOk);
  EXPECT_EQ(gateway_.requests(peer::kOpenChannel), 3);
}

TEST_F(Gateway3, FailsForANameThatIsUnknownOrAmbiguousAndForAWrongAddress) {
  gateway_.SetNodes({{&plc_, {1}}, {&twin_, {2}}});
  for (const char* address : {"Plc", "plc", "0003"}) {
    Make(address);
    EXPECT_EQ(OpenResolving(1), kDeviceFailed) << address;
  }
  EXPECT_TRUE(Logged("<-Open() Could not resolve nodename <Plc>"));
  EXPECT_TRUE(Logged("Several plcs with the same nodename <plc> in the network exist"));
  EXPECT_EQ(gateway_.requests(peer::kOpenChannel), 1);
}

TEST_F(Gateway3, NoWaitForASilentGatewayIsEndless) {
  for (const peer::Command command :
       {peer::kConnect, peer::kConfirm, peer::kOpenChannel, peer::kSend, peer::kCloseChannel}) {
    SCOPED_TRACE(command);
    const int fired = gateway_.faults().fired();
    gateway_.faults().Add({.fault = Fault::kSilence, .only = command});
    Make();
    auto steps = std::async(std::launch::async, [&] {
      const bool logged_in = device_->Open() == kDeviceOk && device_->Login() == kDeviceOk;
      device_->Close();
      return logged_in;
    });
    const auto ended = [&] {
      return steps.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    ASSERT_TRUE(Eventually([&] { return gateway_.faults().fired() > fired; }));
    LetTimePass(kPatienceMs / 2);
    EXPECT_FALSE(ended());
    LetTimePass(kPatienceMs / 2);
    // A channel that did not open is followed by a resolution.
    EXPECT_TRUE(Eventually([&] { return platform::AdvanceTicks(100), ended(); }));
    EXPECT_EQ(steps.get(), command == peer::kCloseChannel);
  }
}

// Without a jump of the clock, each of these waits would last for minutes.
TEST_F(Gateway3, ADisconnectComesBackAtOnceFromASilentGateway) {
  using namespace std::chrono_literals;
  const PlcDeviceDesc description{.parameters = {{0, "Address", "0001"}}};
  std::optional<CVelmor> plc(std::in_place, &config_, &description, OBRINDA_INVALID_HANDLE);
  ASSERT_EQ(plc->Connect(60'000, nullptr, true), RESULT_OK);
  peers::FaultPlan& faults = gateway_.faults();
  faults.Add({.fault = Fault::kSilence, .only = peer::kSend, .times = peers::kAlways});
  auto reading = std::async(std::launch::async, [&] {
    const char* name = "App.Main.v1";
    VarValue** values = nullptr;
    uint32_t count = 0;
    return plc->SyncReadVarsFromPlc(&name, 1, &values, &count);
  });
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 1; }));
  EXPECT_TRUE(test::ReturnsWithin(5s, [&] { plc->Disconnect(); }));
  EXPECT_EQ(reading.get(), 0U);

  faults.Add({.fault = Fault::kSilence, .only = peer::kConnect, .times = peers::kAlways});
  auto connecting =
      std::async(std::launch::async, [&] { return plc->Connect(1000, nullptr, true); });
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 2; }));
  EXPECT_TRUE(test::ReturnsWithin(5s, [&] { plc->Disconnect(); }));
  EXPECT_NE(connecting.get(), RESULT_OK);

  // The destructor, while the reconnect thread tries again.
  config_.reconnecttime = 10;
  plc.emplace(&config_, &description, OBRINDA_INVALID_HANDLE);
  connecting = std::async(std::launch::async, [&] { return plc->Connect(1000, nullptr, true); });
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 3; }));
  LetTimePass(kPatienceMs);
  EXPECT_NE(connecting.get(), RESULT_OK);
  ASSERT_TRUE(Eventually([&] { return faults.fired() == 4; }));
  EXPECT_TRUE(test::ReturnsWithin(5s, [&] { plc.reset(); }));
}

TEST_F(Gateway3, ScansAndLeavesNoConnection) {
  gateway_.SetNodes({{&plc_, {0x000A}}, {&twin_, {0x000A, 0x0B01}, {0x000A}}});
  gateway_.SetOptions({.nodes_per_reply = 1});
  ASSERT_EQ(Make().ScanNetwork(&scan_, ScanLog::Note), kDeviceOk);
  EXPECT_THAT(scan_.AwaitEnd(),
              ElementsAre("000A< plc/Obrinda 1000 12340001 3040100 4",
                          "000A.0B01<000A plc/Obrinda 1000 12340001 3040100 4", "end -522"));
  EXPECT_TRUE(Eventually([&] { return gateway_.open_connections() == 0; }));
}

TEST_F(Gateway3, AFailedScanEndsWithOneClosingRecord) {
  for (const peer::Command command : {peer::kConnect, peer::kResolveAll}) {
    for (const Fault fault : {Fault::kHangUp, Fault::kRefuse, Fault::kSilence}) {
      const int fired = gateway_.faults().fired();
      gateway_.faults().Add({.fault = fault, .only = command});
      ScanLog log;
      ASSERT_EQ(Make().ScanNetwork(&log, ScanLog::Note), kDeviceOk);
      ASSERT_TRUE(Eventually([&] { return gateway_.faults().fired() > fired; }));
      if (fault == Fault::kSilence) LetTimePass(kPatienceMs);
      log.AwaitEnd();
      device_.reset();
      EXPECT_THAT(log.lines(), ElementsAre("end -1"));
    }
  }
}

TEST_F(Gateway3, ADeviceMayBeDeletedAtAnyPointOfItsScan) {
  for (const peer::Command command : {peer::kConnect, peer::kResolveAll}) {
    const int fired = gateway_.faults().fired();
    gateway_.faults().Add({.fault = Fault::kSilence, .only = command});
    ASSERT_EQ(Make().ScanNetwork(&scan_, ScanLog::Note), kDeviceOk);
    ASSERT_TRUE(Eventually([&] { return gateway_.faults().fired() > fired; }));
    device_.reset();
  }
  EXPECT_THAT(scan_.lines(), testing::IsEmpty());
  for (uint32_t pause_ms = 0; pause_ms < 30; pause_ms += 2) {
    const auto log = std::make_unique<ScanLog>();
    Make().ScanNetwork(log.get(), ScanLog::Note);
    platform::SleepMs(pause_ms);
    device_.reset();
  }
}

}  // namespace
}  // namespace obrinda
