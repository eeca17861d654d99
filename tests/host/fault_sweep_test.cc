// A whole connection through comdrv_main, once for each of its messages, with the peer failing
// there.
#include <filesystem>

#include <gmock/gmock.h>

#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/host/rig/fast_time.h"
#include "tests/host/rig/scripted_host.h"
#include "tests/host/rig/site.h"

namespace obrinda::test {
namespace {

using peers::Fault;
using testing::IsEmpty;

constexpr char kFirst[] = "App.Main.first";
constexpr char kSecond[] = "App.Main.second";
constexpr char kTarget[] = "App.Tank.target";

// Reads twice, writes, reads again and ends; a step that fails is repeated. It runs between the
// driver's passes, so that the messages are the same in every run, and a value has to be the very
// one that the controller has.
class Course {
 public:
  Course(Site& site, peers::FaultPlan& plan) : site_(site), plan_(plan) {}

  ScriptedHost::Script Script() {
    return {.parameters = site_.Parameters({.timeout_s = 3}),
            .items = {kFirst, kSecond},
            .pause = {},
            .on_value = [this](auto&, const auto& name, const auto& value) { Check(name, value); },
            .on_status = [this](auto& host, auto status) { EndPass(host, status); }};
  }

 private:
  enum Step { kFirstRead, kReadByHandle, kWrite, kLastRead, kDone };

  void Check(const std::string& name, const Octets& value) {
    EXPECT_EQ(value, site_.Get(name)) << name;
    ++values_;
  }

  void EndPass(ScriptedHost& host, ScriptedHost::Status status) {
    if (status.state == COMDRV_ERROR && plan_.fired() != 0) plan_.Clear();
    const bool done = write_.valid() ? TakeWrite() : values_ == 2;
    if (done && status.state == COMDRV_WORKING) ++step_;

    values_ = 0;
    ++serial_;
    site_.Set(kFirst, BytesOf(serial_));
    site_.Set(kSecond, BytesOf(static_cast<int16_t>(-serial_)));
    if (step_ == kWrite && !write_.valid()) {
      written_ = BytesOf(serial_);
      write_ = host.Write({{kTarget, written_}});
    }
    if (step_ == kDone) host.SetFlags(COMDRV_END);
  }

  bool TakeWrite() {
    if (write_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    if (write_.get().front() != COMDRV_ITEM_OK) return false;
    EXPECT_EQ(site_.Get(kTarget), written_) << "reported as written";
    return true;
  }

  Site& site_;
  peers::FaultPlan& plan_;
  int step_ = kFirstRead;
  int values_ = 0;
  int32_t serial_ = 0;
  Octets written_;
  std::future<ScriptedHost::WriteResults> write_;
};

struct Sweep {
  const char* name;
  Family family;
  peers::FaultPlan& (Site::*peer)();
  Fault fault;
  // From connecting to closing, when all is well.
  int fewest_messages;
};

class FaultSweepTest : public testing::TestWithParam<Sweep> {
 protected:
  // False when the connection had no such message. The peer is well again after so many faults, or
  // once the host has heard of an error.
  bool RunWithFault(int message, int times) {
    SCOPED_TRACE(testing::Message() << "message " << message << ", " << times << " times");
    const Sweep& sweep = GetParam();
    // A copy of the symbols from the run before would spare their download.
    for (const auto& file : std::filesystem::directory_iterator(".")) remove_all(file);
    const auto site = Site::Make(sweep.family, {{kFirst}, {kSecond, 2}, {kTarget}});
    peers::FaultPlan& plan = (*site.*sweep.peer)();
    plan.Add({.fault = sweep.fault,
              .at = message,
              .times = times,
              .seed = static_cast<uint32_t>(message)});

    Course course(*site, plan);
    ScriptedHost host(comdrv_main, course.Script());
    EXPECT_TRUE(EventuallyInFastTime([&] { return host.seen().answer.has_value(); }))
        << "the last error is " << host.seen().last_error;
    host.Stop();
    EXPECT_THAT(host.complaints(), IsEmpty());
    EXPECT_TRUE(Eventually([&] { return site->open_connections() == 0; }));
    return plan.fired() != 0;
  }
};

TEST_P(FaultSweepTest, NothingWrongIsReportedAndTheConnectionComesBack) {
  // Or each run would spend most of its time on starting it.
  const ScopedRuntime runtime;
  const int descriptors = DescriptorCount();
  int message = 1;
  while (!HasFailure() && RunWithFault(message, 1)) RunWithFault(message++, peers::kAlways);
  EXPECT_GT(message, GetParam().fewest_messages);
  EXPECT_TRUE(Eventually([&] { return DescriptorCount() <= descriptors; }));
}

// A little less than there are, since the keep-alive comes when it pleases.
constexpr int kGatewayMessages = 20;
constexpr int kV3Messages = 16;
constexpr int kV2Messages = 12;

constexpr Sweep kSweeps[] = {
    {"GatewayHangsUp", Family::kV3, &Site::faults, Fault::kHangUp, kGatewayMessages},
    {"GatewayFallsSilent", Family::kV3, &Site::faults, Fault::kSilence, kGatewayMessages},
    {"GatewaySendsGarbage", Family::kV3, &Site::faults, Fault::kGarbage, kGatewayMessages},
    {"GatewayFramesGarbage", Family::kV3, &Site::faults, Fault::kGarbageBody, kGatewayMessages},
    {"V3FramesGarbage", Family::kV3, &Site::controller_faults, Fault::kGarbageBody, kV3Messages},
    {"V2HangsUp", Family::kV2, &Site::faults, Fault::kHangUp, kV2Messages},
    {"V2FallsSilent", Family::kV2, &Site::faults, Fault::kSilence, kV2Messages},
    {"V2SendsGarbage", Family::kV2, &Site::faults, Fault::kGarbage, kV2Messages},
    {"V2FramesGarbage", Family::kV2, &Site::faults, Fault::kGarbageBody, kV2Messages},
};

INSTANTIATE_TEST_SUITE_P(, FaultSweepTest, testing::ValuesIn(kSweeps),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace obrinda::test
