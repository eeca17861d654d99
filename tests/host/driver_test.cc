// The driver object's corners, where its pauses would make a test through the loaded library slow.
#include "host/driver.h"

#include <atomic>
#include <cstdlib>
#include <span>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "support/scope.h"
#include "support/text.h"
#include "tests/harness/files.h"
#include "tests/harness/process.h"
#include "tests/host/rig/fast_time.h"
#include "tests/host/rig/scripted_host.h"
#include "tests/host/rig/site.h"

namespace obrinda::test {
namespace {

namespace v2 = peers::v2;
namespace v3 = peers::v3;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

constexpr char kA[] = "App.Main.a";
constexpr char kB[] = "App.Main.b";

bool End(ScriptedHost& host) {
  host.SetFlags(COMDRV_END);
  return EventuallyInFastTime([&] { return host.seen().answer.has_value(); }) &&
         host.complaints().empty();
}

// One that began after this call.
bool AwaitWholePass(const ScriptedHost& host) {
  return Eventually([&, passes = host.seen().passes] { return host.seen().passes > passes + 2; });
}

// The driver of the one MainInReach that runs, for the callbacks of its host.
std::atomic<host::CComDrv*> g_driver = nullptr;

// comdrv_main, with its driver in reach.
int MainInReach(const ComDrvMainParams* params) {
  host::CComDrv driver(*params, host::ParseParameters(TextOf(params->parameters)));
  g_driver = &driver;
  const ScopeExit gone([] { g_driver = nullptr; });
  return driver.RunMainLoop();
}

class DriverTest : public testing::TestWithParam<Family> {
 protected:
  const std::unique_ptr<Site> site_ = Site::Make(GetParam(), {{kA}, {kB}});
};

TEST_P(DriverTest, EachFlagMeansWhatTheHeaderSays) {
  ScriptedHost host(comdrv_main, {.parameters = site_->Parameters()});
  const std::pair<uint32_t, bool> flags_and_running[] = {
      {0, true},  {0x20, true},  {0x41, true},  {0x80, true},   {0x1, false},
      {0, false}, {0x20, false}, {0x210, true}, {0x220, false}, {0x30, true}};
  for (const auto& [flags, running] : flags_and_running) {
    host.SetFlags(flags);
    ASSERT_TRUE(AwaitWholePass(host));
    EXPECT_EQ(site_->running(), running) << flags;
  }
  EXPECT_EQ(host.Stop(), COMDRV_WORKING);
  EXPECT_TRUE(site_->running());
}

// The controller takes the new list by its names, so nothing but the sizes gives the change away.
TEST_P(DriverTest, AListThatIsNewSinceAChangeOfProjectNeverHasTheOldSizes) {
  for (const uint32_t size : {2, 8}) {
    site_->ChangeProject({{kA}, {kB}});
    const Octets changed(size, 0x5A);
    const auto check = [&](auto&, auto&, const Octets& value) { EXPECT_EQ(value, changed); };
    ScriptedHost host(comdrv_main, {.parameters = site_->Parameters(), .on_value = check});
    ASSERT_TRUE(AwaitWholePass(host));
    site_->ChangeProject({{kA, size}, {kB}});
    site_->Set(kA, changed);
    host.Read({kA});
    EXPECT_TRUE(EventuallyInFastTime([&] { return host.Value(kA) == changed; }));
    EXPECT_TRUE(End(host));
  }
}

// The keep-alive thread notices the loss, and the symbols and lists go.
TEST_P(DriverTest, ValuesOutliveAConnectionThatIsLostWhileTheyAreDelivered) {
  site_->Set(kB, BytesOf<int32_t>(7));
  std::promise<void> delivering;
  std::promise<void> lost;
  bool first = true;
  const auto on_value = [&](auto&, const std::string& name, const Octets& value) {
    EXPECT_EQ(value, site_->Get(name));
    if (!std::exchange(first, false)) return;
    delivering.set_value();
    lost.get_future().wait();
  };
  ScriptedHost host(comdrv_main,
                    {.parameters = site_->Parameters(), .items = {kA, kB}, .on_value = on_value});
  delivering.get_future().wait();
  site_->faults().Add({.fault = peers::Fault::kHangUp, .times = peers::kAlways});
  // The second is the attempt to connect again.
  EXPECT_TRUE(EventuallyInFastTime([&] { return site_->faults().fired() >= 2; }));
  site_->faults().Clear();
  host.SetFlags(COMDRV_END);
  lost.set_value();
  EXPECT_TRUE(End(host));
  EXPECT_TRUE(host.Shows<int32_t>(kB, 7));
}

TEST_P(DriverTest, AControllerThatComesLateIsFoundAndTheDebugLevelsShowIt) {
  setenv("OBRINDA_DEBUG_OUTPUT", "debug.txt", 1);
  site_->Kill();
  ScriptedHost host(comdrv_main,
                    {.parameters = site_->Parameters({.timeout_s = 2, .debug_level = 6}),
                     .items = {kA},
                     .log_name = "line1"});
  ASSERT_TRUE(
      EventuallyInFastTime([&] { return host.seen().last_error == RESULT_PLC_NOT_CONNECTED; }));
  site_->Revive();
  EXPECT_TRUE(EventuallyInFastTime([&] { return host.Shows<int32_t>(kA, 0); }));
  EXPECT_TRUE(End(host));
  unsetenv("OBRINDA_DEBUG_OUTPUT");

  const std::string debug = ReadFile("debug.txt");
  EXPECT_THAT(debug, HasSubstr("running state=-1 err=15\n"));
  EXPECT_THAT(debug, HasSubstr("\nstate=-1 err=1\n"));
  EXPECT_THAT(debug, HasSubstr("exit state="));
  EXPECT_THAT(ReadFile("line1.log"), HasSubstr("CVelmor: ->Disconnect()"));
}

// A host that ends a connection has its thread back at once, whether the driver is trying to
// connect or reading, and however long the controller would keep it.
TEST_P(DriverTest, AnEndComesBackAtOnceFromASilentController) {
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "reading" : "connecting");
    peers::FaultPlan& faults = site_->faults();
    faults.Clear();
    const peers::PlannedFault silence{.fault = peers::Fault::kSilence, .times = peers::kAlways};
    if (!connected) faults.Add(silence);
    const int fired = faults.fired();
    ScriptedHost host(comdrv_main, {.parameters = site_->Parameters(), .items = {kA}});
    if (connected) {
      ASSERT_TRUE(Eventually([&] { return host.Shows<int32_t>(kA, 0); }));
      faults.Add(silence);
    }
    ASSERT_TRUE(Eventually([&] { return faults.fired() > fired; }));
    EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(5), [&] { host.Stop(); }));
    EXPECT_THAT(host.complaints(), IsEmpty());
  }
}

// However the driver hears of the end, between two passes or in a wait, it disconnects before it
// gives the read list back, so that the way out never waits for the online access.
TEST_P(DriverTest, AnEndHeardBetweenPassesDisconnectsFirst) {
  ScriptedHost host(
      comdrv_main,
      {.parameters = site_->Parameters({.debug_level = 6}), .items = {kA}, .log_name = "ending"});
  ASSERT_TRUE(Eventually([&] { return host.Shows<int32_t>(kA, 0); }));
  EXPECT_TRUE(End(host));
  const std::string log = ReadFile("ending.log");
  // The destructor disconnects once more.
  const size_t disconnect = log.find("CVelmor: ->Disconnect()");
  const size_t release = log.rfind("->SyncReadVarsFromPlcReleaseValues(");
  ASSERT_NE(disconnect, std::string::npos);
  ASSERT_NE(release, std::string::npos);
  EXPECT_LT(disconnect, release);
}

// An unknown item is delivered as failed before the next name is asked for.
TEST_P(DriverTest, AReadListIsBuiltItemByItem) {
  const std::vector<std::string> items = {"App.Main.x", kA, "App.Main.y", kB};
  std::vector<std::pair<std::string, int>> asked;  // With the failures delivered by then.
  const auto on_name = [&](ScriptedHost& host, const std::string& name) {
    asked.emplace_back(name, host.Failures(items[0]) + host.Failures(items[2]));
  };
  ScriptedHost host(comdrv_main,
                    {.parameters = site_->Parameters(), .items = items, .on_name = on_name});
  ASSERT_TRUE(Eventually([&] { return host.Shows<int32_t>(kB, 0); }));
  EXPECT_EQ(host.Stop(), COMDRV_WORKING);
  ASSERT_GE(asked.size(), items.size());
  EXPECT_THAT(std::span(asked).first(items.size()),
              ElementsAre(Pair(items[0], 0), Pair(kA, 1), Pair(items[2], 1), Pair(kB, 2)));
}

// A refused item is reported before the next name is asked for; the others once they are written.
TEST_P(DriverTest, AWriteJobIsBuiltItemByItem) {
  constexpr char kX[] = "App.Main.x";
  constexpr char kY[] = "App.Main.y";
  std::vector<std::string> events;  // The host's thread alone, until it has ended.
  const auto on_name = [&](ScriptedHost&, const std::string& name) { events.push_back(name); };
  const auto on_write_done = [&](ScriptedHost&, const std::string& name, int result) {
    events.push_back(name + (result == COMDRV_ITEM_OK ? " written" : " refused"));
  };
  ScriptedHost host(
      comdrv_main,
      {.parameters = site_->Parameters(), .on_name = on_name, .on_write_done = on_write_done});
  auto write = host.Write({{kX, BytesOf<int32_t>(1)},
                           {kA, BytesOf<int32_t>(2)},
                           {kY, BytesOf<int32_t>(3)},
                           {kB, BytesOf<int32_t>(4)}});
  EXPECT_THAT(write.get(),
              ElementsAre(COMDRV_ITEM_FAILED, COMDRV_ITEM_OK, COMDRV_ITEM_FAILED, COMDRV_ITEM_OK));
  ASSERT_TRUE(End(host));
  EXPECT_THAT(events, ElementsAre(kX, "App.Main.x refused", kA, kY, "App.Main.y refused", kB,
                                  "App.Main.a written", "App.Main.b written"));
}

// Only a state that takes the symbols away ends the reads: not those on the way to STATE_RUNNING,
// nor those of an end, which the driver's own Disconnect sees to.
TEST_P(DriverTest, OnlyTheStatesThatLoseTheSymbolsEndTheReads) {
  const std::pair<ConnectionState, bool> states_and_losses[] = {
      {STATE_PLC_CONNECTED, false},
      {STATE_CONFIG_LOADED, false},
      {STATE_DISCONNECT, false},
      {STATE_NO_INI_ENTRY, false},
      {STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED, false},
      {STATE_NO_CONFIG, true},
      {STATE_PLC_NOT_CONNECTED, true},
      {STATE_TERMINATE, true}};
  // Only a state that is not the driver's own matters here, not the object it comes from.
  CVelmor bystander(nullptr, nullptr, OBRINDA_INVALID_HANDLE);
  constexpr int kNone = -2;
  std::atomic<int> next_state = kNone;
  // On the host's thread, which then holds no lock of the driver, as the state's thread would.
  const auto on_status = [&](ScriptedHost&, ScriptedHost::Status) {
    const int state = next_state.exchange(kNone);
    if (state == kNone) return;
    CNotifyCallback& driver = *g_driver.load();
    EXPECT_EQ(driver.Notify(&bystander, NOTIFY_STATE, state), RESULT_OK);
  };
  ScriptedHost host(MainInReach,
                    {.parameters = site_->Parameters(), .items = {kA}, .on_status = on_status});
  for (const auto& [state, loses] : states_and_losses) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(EventuallyInFastTime([&] { return host.Shows<int32_t>(kA, 0); }));
    const int errors = host.seen().errors;
    const int failures = host.Failures(kA);
    next_state = state;
    ASSERT_TRUE(Eventually([&] { return next_state == kNone; }));
    if (loses) {
      EXPECT_TRUE(EventuallyInFastTime([&] { return host.seen().errors > errors; }));
      EXPECT_GT(host.Failures(kA), failures);
    } else {
      ASSERT_TRUE(AwaitWholePass(host));
      EXPECT_EQ(host.seen().errors, errors);
      EXPECT_EQ(host.Failures(kA), failures);
    }
  }
  EXPECT_TRUE(End(host));
}

INSTANTIATE_TEST_SUITE_P(, DriverTest, testing::Values(Family::kV3, Family::kV2),
                         [](const auto& info) { return info.param == Family::kV3 ? "V3" : "V2"; });

TEST(V2DriverTest, BitsTravelAsBytesAndArraysOfPointersAreNotWritten) {
  const v2::TypeRef pair = v2::StructOf("Pair", {{"x", Scalar(v2::kInt)}, {"y", Scalar(v2::kInt)}});
  V2Site site(
      {.variables = {{"Main.lamp", Scalar(v2::kBit), v2::kReadWrite, BitAt(v2::kOutputs, 2, 9)},
                     {"Main.pair", pair},
                     {"Main.pointers", ArrayOf(Scalar(v2::kPointer), {{0, 0}})},
                     {"Main.words", ArrayOf(Scalar(v2::kInt), {{0, 1}})}}});
  ScriptedHost host(comdrv_main, {.parameters = site.Parameters(), .items = {"Main.lamp"}});
  const Octets four{1, 2, 3, 4};
  auto write = host.Write(
      {{"Main.lamp", {1}}, {"Main.pair", four}, {"Main.pointers", four}, {"Main.words", four}});
  EXPECT_THAT(write.get(), ElementsAre(1, 1, -1, 1));
  EXPECT_EQ(site.plc.Get<uint16_t>("%QW2"), 1 << 9);
  EXPECT_EQ(site.Get("Main.words"), four);
  EXPECT_TRUE(Eventually([&] { return host.Shows<uint8_t>("Main.lamp", 1); }));
  EXPECT_EQ(host.Stop(), COMDRV_WORKING);
  EXPECT_THAT(host.complaints(), IsEmpty());
}

TEST(V3DriverTest, AWriteThatTheControllerRefusesIsAnError) {
  V3Site site({.variables = {{kA, Scalar(v3::kDint), v3::kReadOnly}}});
  ScriptedHost host(comdrv_main, {.parameters = site.Parameters()});
  EXPECT_THAT(host.Write({{kA, BytesOf<int32_t>(1)}}).get(), ElementsAre(COMDRV_ITEM_FAILED));
  EXPECT_EQ(host.seen().last_error, RESULT_FAILED);
  EXPECT_TRUE(End(host));
}

}  // namespace
}  // namespace obrinda::test
