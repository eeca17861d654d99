/*
 * Follows a CVelmor through connecting, reconnecting in the background, keep-alive, loading its
 * configuration and logging. The device's results are scripted by call name, and the states
 * reported to states_ are compared as numbers: a full attempt gives 0 for not connected, 1 for
 * connected, 3 for symbols loaded and 4 for running. A finite time-out leaves a failed attempt to
 * the reconnect thread, while kInfinite keeps it in the calling thread. Scripted answers that
 * refer to local variables are replaced, or the object is destroyed, before those variables go.
 */
#include <filesystem>
#include <future>
#include <thread>

#include "components/sysevent/sysevent.h"
#include "tests/harness/files.h"
#include "tests/harness/log.h"
#include "tests/plc/velmor/test_device.h"

namespace obrinda::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using States = std::vector<intptr_t>;
using Connecting = WithTestDevice;
using Configuring = WithTestDevice;

TEST_F(Connecting, OneAttemptTakesItsCourse) {
  // Each row names one device call and its answer, and the states show how far the attempt came.
  // When CheckProjectIds gives kDeviceFailed, for example, the states are 0, 1, 3, 2: the symbols
  // were loaded and then rejected. In the second row LoadSymbols would fail too, but it is not
  // needed, so the attempt goes from 1 straight to 4.
  const struct {
    const char* call;
    DeviceResult failure;
    bool load_symbols;
    States states;
    int result;
    int last_error;
  } cases[] = {
      {"Open", kDeviceOk, true, {0, 1, 3, 4}, RESULT_OK, 0},
      {"LoadSymbols", kDeviceFailed, false, {0, 1, 4}, RESULT_OK, 0},
      {"Open", kDeviceFailed, true, {0}, RESULT_PLC_NOT_CONNECTED, 1},
      {"Login", kDeviceFailed, true, {0}, RESULT_PLC_NOT_CONNECTED, 2},
      {"Login", kDeviceCommFatal, true, {0}, RESULT_PLC_NOT_CONNECTED, 7},
      {"LoadSymbols", kDeviceFailed, true, {0, 1, 2}, RESULT_LOADING_SYMBOLS_FAILED, 5},
      {"LoadSymbols", kDeviceBadChannel, true, {0, 1, 0}, RESULT_PLC_NOT_CONNECTED, 1},
      {"CheckProjectIds", kDeviceFailed, true, {0, 1, 3, 2}, RESULT_LOADING_SYMBOLS_FAILED, 5},
      {"CheckProjectIds", kDeviceCommFatal, true, {0, 1, 3, 0}, RESULT_PLC_NOT_CONNECTED, 1},
  };
  // The longest possible pause keeps the reconnect thread from a second attempt, whose states
  // would mix with those of the first.
  config_.reconnecttime = INT32_MAX;
  for (const auto& each : cases) {
    for (const uint32_t timeout : {CVelmor::kInfinite, 1U}) {
      SCOPED_TRACE(Format("%s %d, time-out %u", each.call, each.failure, timeout));
      script_.Always(each.call, each.failure);
      CVelmor& plc = Make();
      states_.Clear();
      EXPECT_EQ(plc.Connect(timeout, &states_, each.load_symbols), each.result);
      EXPECT_EQ(states_.values(), each.states);
      EXPECT_EQ(plc.GetLastConnectError(), each.last_error);
      // Only a finite time-out hands a failed attempt over to the reconnect thread. With kInfinite
      // the failure is final when Connect returns.
      EXPECT_EQ(plc.IsReconnectActive() != 0, timeout == 1 && each.result != RESULT_OK);
      EXPECT_EQ(plc.Disconnect(), RESULT_OK);
      EXPECT_EQ(states_.values().back(), STATE_DISCONNECT);
      // The answer would stay in force, so it is taken back before the next row scripts another
      // call.
      script_.Always(each.call, kDeviceOk);
    }
  }
}

TEST_F(Connecting, IsRefusedWithoutAUsableConfiguration) {
  config_.active = false;
  EXPECT_EQ(Make().Connect(1, nullptr, true), RESULT_INACTIVE);
  config_.interface_type = IT_NONE;
  EXPECT_EQ(plc_->SetConfig(&config_, nullptr), RESULT_NO_CONFIGURATION);
  EXPECT_EQ(plc_->SetConfig(nullptr, nullptr), RESULT_INVALID_PARAMETER);
  EXPECT_EQ(plc_->Disconnect(), RESULT_FAILED);

  // Without the test's factory the built-in choice of interfaces applies. The value 8 stands for
  // no interface, whereas IT_GATEWAY is known but fails with this configuration.
  ReplaceDeviceFactory(nullptr);
  config_ = {.interface_type = static_cast<InterfaceType>(8)};
  EXPECT_EQ(Make().Connect(1, nullptr, true), RESULT_INTERFACE_NOT_SUPPORTED);
  config_ = {.interface_type = IT_GATEWAY};
  EXPECT_EQ(Make().Connect(1, nullptr, true), RESULT_INTERFACE_FAILED);
}

TEST_F(Connecting, GoesOnInTheBackgroundAfterItsTimeout) {
  script_.Always("Open", kDeviceFailed);
  const uint32_t start = platform::TickCount();
  EXPECT_EQ(Make().Connect(50, &states_, true), RESULT_PLC_NOT_CONNECTED);
  // One tick less than the time-out is accepted, because the clock is read in whole ticks.
  EXPECT_GE(platform::TickCount() - start, 49U);
  EXPECT_EQ(plc_->Connect(50, nullptr, true), RESULT_RECONNECT_THREAD_ACTIVE);

  script_.Always("Open", kDeviceOk);
  ASSERT_TRUE(Eventually([&] { return plc_->IsReconnectActive() == 0; }));
  // Open may have failed many times by now, but the repeated attempts report no further states, so
  // 0 appears once.
  EXPECT_THAT(states_.values(), ElementsAre(0, 1, 3, 4));
  EXPECT_EQ(plc_->Connect(50, nullptr, true), RESULT_OK);
  PlcConfig* config = nullptr;
  plc_->GetConfig(&config, nullptr);
  EXPECT_EQ(config->project, "Bottling");
}

TEST_F(Connecting, RefusesAnUnusableConfigurationAheadOfAnAttemptUnderWay) {
  script_.Always("Open", kDeviceFailed);
  EXPECT_EQ(Make().Connect(1, nullptr, true), RESULT_PLC_NOT_CONNECTED);
  ASSERT_NE(plc_->IsReconnectActive(), 0U);
  config_.active = false;
  // The configuration can be replaced while the reconnect thread is at work. Connect looks at it
  // before it looks at the thread, so it returns RESULT_INACTIVE or RESULT_NO_CONFIGURATION rather
  // than RESULT_RECONNECT_THREAD_ACTIVE, and the thread stays active.
  ASSERT_EQ(plc_->SetConfig(&config_, nullptr), RESULT_OK);
  EXPECT_EQ(plc_->Connect(1, nullptr, true), RESULT_INACTIVE);
  EXPECT_EQ(plc_->LoadConfigFromFile("missing.ini"), RESULT_FAILED);
  EXPECT_EQ(plc_->Connect(1, nullptr, true), RESULT_NO_CONFIGURATION);
  EXPECT_NE(plc_->IsReconnectActive(), 0U);
}

TEST_F(Connecting, AnAttemptLetsOthersInBetweenItsCallsOfTheDevice) {
  // With kLong the steps run in the reconnect thread, with kInfinite in the thread that called
  // Connect. Both have to give up the access between two calls of the device.
  for (const uint32_t timeout : {kLong, CVelmor::kInfinite}) {
    SCOPED_TRACE(timeout);
    std::atomic<bool> knocking = false;
    std::atomic<bool> saw_connected = false;
    std::atomic<bool> saw_loaded = false;
    std::atomic<bool> done = false;
    // While the other thread is at work, each step waits for it to ask for the online access, and
    // fails until that thread has seen the state of the step before.
    const auto step = [&](const std::atomic<bool>& seen) {
      return [&] {
        // The second condition is needed once the other thread has stopped: nobody knocks any
        // more, but the keep-alive may still ask CheckProjectIds.
        EXPECT_TRUE(Eventually([&] { return knocking || done; }));
        return seen ? kDeviceOk : kDeviceFailed;
      };
    };
    script_.On("LoadSymbols", step(saw_connected));
    script_.On("CheckProjectIds", step(saw_loaded));
    CVelmor& plc = Make();
    std::thread other([&] {
      while (!done) {
        knocking = true;
        plc.EnterItemAccess();
        knocking = false;
        const ConnectionState state = plc.GetState();
        if (state == STATE_PLC_CONNECTED) saw_connected = true;
        if (state == STATE_CONFIG_LOADED) saw_loaded = true;
        plc.LeaveItemAccess();
      }
    });
    // The reconnect thread tries again by itself; a synchronous attempt is asked for again.
    auto connecting = std::async(std::launch::async, [&] {
      while (plc.Connect(timeout, nullptr, true) != RESULT_OK && timeout == CVelmor::kInfinite &&
             !done) {
      }
    });
    EXPECT_TRUE(
        Eventually([&] { return plc.GetState() == STATE_RUNNING; }, std::chrono::seconds(20)));
    done = true;
    other.join();
    connecting.wait();
    // Before the steps' answers go, which the keep-alive thread may still be asking.
    plc_.reset();
    EXPECT_TRUE(saw_connected);
    EXPECT_TRUE(saw_loaded);
  }
  // The scripted steps refer to variables of the loop that no longer exist, so no later call may
  // reach them.
  script_.Always("LoadSymbols", kDeviceOk);
  script_.Always("CheckProjectIds", kDeviceOk);
}

TEST_F(Connecting, AConnectThatComesBetweenTheStepsOfAnotherWaitsForItsEnd) {
  CVelmor& plc = Make();
  plc.SetLogging(true, kLogDebug | 0x100);
  ASSERT_EQ(plc.OpenLog("between.log"), RESULT_OK);
  // The symbols are loaded once the second Connect waits for the online access.
  const auto second_waits = [&] {
    // The log shows how far the second Connect has come. Its entry is recognised by the time-out
    // kLong, printed as 3600000. Only a request for the online access behind that entry counts,
    // because an earlier one may stem from the first Connect.
    const std::vector<std::string> lines = LoggedLines(plc.GetLogHandle());
    const auto asked = std::ranges::find_if(lines, [](const std::string& line) {
      return line.find("CVelmor: ->Connect(ulTimeout=3600000") != std::string::npos;
    });
    return std::find_if(asked, lines.end(), [](const std::string& line) {
             return line.find("CVelmor: ->EnterOnlineAccess()") != std::string::npos;
           }) != lines.end();
  };
  std::atomic<bool> loading = false;
  script_.On("LoadSymbols", [&] {
    loading = true;
    EXPECT_TRUE(Eventually(second_waits));
    return kDeviceOk;
  });
  auto first = std::async(std::launch::async,
                          [&] { return plc.Connect(CVelmor::kInfinite, nullptr, true); });
  ASSERT_TRUE(Eventually([&] { return loading.load(); }));
  EXPECT_EQ(plc.Connect(kLong, nullptr, true), RESULT_OK);
  EXPECT_EQ(first.get(), RESULT_OK);
  // The second Connect found the work done when its turn came and did not open the device again.
  EXPECT_EQ(script_.Count("Open"), 1);
  // The answer set above refers to local variables, so it is replaced before they go.
  script_.Always("LoadSymbols", kDeviceOk);
}

TEST_F(Connecting, BeginsAnewWhenMemoryRanOutHalfWay) {
  bool exhausted = false;
  states_.action = [&](CVelmor*, intptr_t state) {
    // The exchange makes only the first arrival at STATE_CONFIG_LOADED throw. That state is not
    // recorded, so the first round leaves 0, 1 and the second adds 0, 1, 3, 4.
    if (state == STATE_CONFIG_LOADED && !std::exchange(exhausted, true)) throw std::bad_alloc();
  };
  EXPECT_EQ(Make().Connect(60000, &states_, true), RESULT_OK);
  EXPECT_THAT(states_.values(), ElementsAre(0, 1, 0, 1, 3, 4));
  // The action refers to a local variable, so the object that may still report states has to go
  // first.
  plc_.reset();
}

TEST_F(Connecting, OffersOfflineSymbolsUntilTheControllerAnswers) {
  // The next attempt is a whole kLong away, which leaves time to look at the offline state. The
  // symbols can be found in it, but writing fails.
  config_.reconnecttime = kLong;
  script_.Once("Open", kDeviceFailed);
  script_.Always("LoadSymbolsOffline", kDeviceOk);
  EXPECT_EQ(Make().Connect(kLong, &states_, true), RESULT_NOT_CONNECTED_SYMBOLS_LOADED);
  SymbolListEntry symbol;
  EXPECT_EQ(plc_->GetItem("c", &symbol), RESULT_OK);
  EXPECT_EQ(Write("a", 1), RESULT_FAILED);

  // Each step of the clock spans a full reconnect time. The six states are the 0 and 7 of the
  // offline attempt and the four of the successful one.
  ASSERT_TRUE(Eventually([&] {
    platform::AdvanceTicks(kLong);
    return states_.values().size() == 6;
  }));
  EXPECT_THAT(states_.values(), ElementsAre(0, 7, 0, 1, 3, 4));
}

TEST_F(Connecting, IsRepeatedAfterEachClassOfDeviceError) {
  // Errors that concern the project or its symbols report state 2 before the reconnect begins, the
  // others start at 0. A refused write is no fault of the connection: it reports nothing, and the
  // wait below ends at once.
  const std::pair<DeviceResult, States> cases[] = {
      {kDeviceFailed, {0, 1, 3, 4}},       {kDeviceCommFatal, {0, 1, 3, 4}},
      {kDeviceException, {0, 1, 3, 4}},    {kDeviceSymbolsChanged, {2, 0, 1, 3, 4}},
      {kDeviceNoProject, {2, 0, 1, 3, 4}}, {kDeviceWriteRefused, {}},
  };
  Running();
  for (const auto& [failure, states] : cases) {
    SCOPED_TRACE(failure);
    states_.Clear();
    script_.Once("WriteVars", failure);
    EXPECT_EQ(Write("a", 1), failure == kDeviceException ? RESULT_EXCEPTION : RESULT_FAILED);
    ASSERT_TRUE(Eventually([&] { return plc_->IsReconnectActive() == 0; }));
    EXPECT_EQ(states_.values(), states);
    EXPECT_EQ(Write("a", 2), RESULT_OK);
  }
}

TEST_F(Connecting, IsLeftToTheCallerWhenReconnectingIsOff) {
  // A negative time switches reconnecting off. The first write loses the connection, and the
  // second finds none.
  config_.reconnecttime = -1;
  CVelmor& plc = Running();
  script_.Once("WriteVars", kDeviceFailed);
  EXPECT_EQ(Write("a", 1), RESULT_FAILED);
  EXPECT_EQ(plc.IsReconnectActive(), 0U);
  EXPECT_EQ(Write("a", 1), RESULT_PLC_NOT_CONNECTED);

  EXPECT_EQ(plc.Connect(0, &states_, true), RESULT_OK);
  // Connect first closes what is left of the lost connection, which gives 0 and 5, and then makes
  // a normal attempt. The device is not asked to log out on the way, because the link was lost.
  // The Disconnect of a live connection does ask it.
  EXPECT_THAT(states_.values(), ElementsAre(0, 5, 0, 1, 3, 4));
  EXPECT_EQ(script_.Count("Logout"), 0) << "on a connection that was lost";
  plc.Disconnect();
  EXPECT_EQ(script_.Count("Logout"), 1);
}

TEST_F(Connecting, TheKeepAliveNoticesALossWithTheQuestionThatSuitsTheDevice) {
  // The question depends on the connection: with symbols loaded their project is checked, without
  // them the status of the PLC is read, and IT_ARTI3 is asked for its applications.
  const std::tuple<InterfaceType, bool, const char*> cases[] = {
      {IT_ARTI, true, "CheckProjectIds"},
      {IT_ARTI, false, "GetPlcStatus"},
      {IT_ARTI3, true, "GetApplicationList"}};
  for (const auto& [type, load_symbols, question] : cases) {
    SCOPED_TRACE(question);
    config_.interface_type = type;
    ASSERT_EQ(Make().Connect(CVelmor::kInfinite, &states_, load_symbols), RESULT_OK);
    states_.Clear();
    // Scripted only after Connect has returned, since the attempt itself calls CheckProjectIds too
    // and would use up the single answer.
    script_.Once(question, kDeviceCommFatal);
    ASSERT_TRUE(Eventually([&] {
      platform::AdvanceTicks(4000);
      return !states_.values().empty() && states_.values().back() == STATE_RUNNING;
    }));
    EXPECT_EQ(states_.values().front(), STATE_PLC_NOT_CONNECTED);
  }
}

TEST_F(Connecting, TheOnlineAccessKeepsOthersOutButNotItsHolder) {
  CVelmor& plc = Make();
  ASSERT_EQ(plc.EnterOnlineAccess(), RESULT_OK);
  EXPECT_EQ(plc.Connect(kLong, nullptr, true), RESULT_OK);
  std::thread([&] {
    const uint32_t start = platform::TickCount();
    // This thread does not hold the access, so leaving it must not release it for the real holder.
    // The Enter that follows still runs into its time-out.
    plc.LeaveOnlineAccess();
    EXPECT_EQ(plc.EnterOnlineAccess(30), RESULT_TIMEOUT);
    EXPECT_GE(platform::TickCount() - start, 29U);
  }).join();
  EXPECT_EQ(plc.Disconnect(), RESULT_OK);
  plc.LeaveOnlineAccess();
}

TEST_F(Connecting, APlainCallbackSetsItsEvent) {
  const Handle event = SysEventCreate(nullptr, nullptr);
  CNotifyCallback callback(event);
  Make().Connect(kLong, &callback, true);
  // The callback is a local variable, so the object that notifies it is destroyed first. The event
  // must have been set by then, hence a wait of zero.
  plc_.reset();
  EXPECT_EQ(SysEventWait(event, 0), ERR_OK);
  EXPECT_EQ(CNotifyCallback().Notify(nullptr, NOTIFY_STATE, 0), 0);
  SysEventDelete(event);
}

TEST_F(Connecting, AV3ControllerTakesADeviceDescriptionBesideTheConfiguration) {
  for (const InterfaceType type : {IT_GATEWAY3, IT_ARTI3}) {
    SCOPED_TRACE(type);
    config_.interface_type = type;
    CVelmor plc(&config_, nullptr, kInvalidHandle);
    // Without a device description no device is made. Even with a finite time-out no reconnect is
    // started, because repeating the attempt could not help.
    EXPECT_EQ(plc.Connect(kLong, nullptr, true), RESULT_INTERFACE_NOT_SUPPORTED);
    EXPECT_EQ(script_.devices, 0);
    EXPECT_EQ(plc.IsReconnectActive(), 0U);

    // A null configuration is accepted as long as a description comes with it. The configuration
    // given before stays in use.
    EXPECT_EQ(plc.SetConfig(nullptr, &description_), RESULT_OK);
    EXPECT_EQ(plc.Connect(kLong, nullptr, true), RESULT_OK);
  }
}

// The id selects an entry of the first section: 1 leads through PLC1 to the section of Second.
// PLCs=2 covers PLC0 and PLC1, so PLC2 is present but never found. The time-out 16#1F4 is
// hexadecimal for 500, and a waittime of 3 arrives as 3000. The entry nologin=1 is turned round
// into login = false, and tries, which is not given, comes out as 0.
constexpr std::string_view kIni = R"([Server]
PLCs=2
PLC0=First
PLC1=Second
PLC2=Uncounted
[PLC:Second]
interfacetype=ARTI3
project=Mill
active=1
nologin=1
motorola=1
timeout=16#1F4
waittime=3
reconnecttime=-1
)";

TEST_F(Configuring, TakesThePlcOfItsIdFromAnIniFile) {
  WriteFile("plcs.ini", kIni);
  config_.id = 1;
  CVelmor& plc = Make();
  ASSERT_EQ(plc.LoadConfigFromFile("plcs.ini"), RESULT_OK);
  PlcConfig copy;
  // GetConfig fills the structure that the pointer already refers to. Given a null pointer, as in
  // the test of the time-out, it supplies a structure itself.
  PlcConfig* config = &copy;
  plc.GetConfig(&config, nullptr);
  EXPECT_EQ(std::tie(copy.name, copy.interface_type, copy.project, copy.login, copy.motorola),
            std::tuple("Second", IT_ARTI3, "Mill", false, true));
  EXPECT_EQ(std::tie(copy.timeout, copy.tries, copy.waittime, copy.reconnecttime),
            std::tuple(500U, 0U, 3000U, -1));
  EXPECT_EQ(plc.Connect(0, nullptr, true), RESULT_OK);
  EXPECT_EQ(script_.Count("Login"), 0);

  EXPECT_EQ(plc.GetPlcIndexFromIni(0, "Second", "plcs.ini"), 1);
  // A name has to match in case, lie within the count of PLCs and be a name, not an index.
  for (const char* name : {"second", "Uncounted", "2"}) {
    EXPECT_EQ(plc.GetPlcIndexFromIni(0, name, "plcs.ini"), -1) << name;
  }
}

TEST_F(Configuring, ABrokenIniFileLeavesNoConfigurationUntilAGoodOneComes) {
  // The id is needed for the end of the test, where it finds Second in kIni.
  config_ = {.id = 1, .logging = true};
  CVelmor& plc = Make();
  plc.OpenLog("plc.log");
  WriteFile("broken.ini", "[Server\nPLC1=Second\n\xFF\xFE");
  // A file that cannot be parsed and one that does not exist have the same effect: the state
  // becomes STATE_NO_INI_ENTRY, and Connect refuses until a good configuration is loaded.
  for (const char* path : {"broken.ini", "missing.ini"}) {
    EXPECT_EQ(plc.LoadConfigFromFile(path), RESULT_FAILED);
    EXPECT_EQ(plc.GetState(), STATE_NO_INI_ENTRY);
    EXPECT_EQ(plc.Connect(1, nullptr, true), RESULT_NO_CONFIGURATION);
  }
  EXPECT_TRUE(Logged("CVelmor: SetState=UNKNOWN", plc.GetLogHandle()));
  EXPECT_EQ(plc.LoadConfigFromBuffer(kIni.data(), kIni.size()), RESULT_OK);
  EXPECT_EQ(plc.Connect(1, nullptr, true), RESULT_OK);
}

TEST_F(Configuring, TwoTextsStayApartAndTheirFileIsPrivate) {
  std::string project;
  // Notes the project that each device is made with and leaves the making to the fixture's
  // factory. It is installed by its address, so it has to outlive the connections made through it.
  const DeviceFactory watching = [&](const DeviceSetup& setup) {
    project = setup.ini->Text("project").value_or("");
    return factory_(setup);
  };
  ReplaceDeviceFactory(&watching);
  config_.id = 1;
  ASSERT_EQ(Make().LoadConfigFromBuffer(kIni.data(), kIni.size()), RESULT_OK);
  EXPECT_EQ(ReadFile("ConfigTemp.ini"), kIni);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status("ConfigTemp.ini").permissions(),
            perms::owner_read | perms::owner_write);

  // Another object loads a different text for the same id. The first one connects only after that,
  // and its device must still be made with "Mill" and not with "Other".
  CVelmor other(&config_, nullptr, kInvalidHandle);
  const std::string_view text = "[Server]\nPLC1=Second\n[PLC:Second]\nproject=Other\n";
  other.LoadConfigFromBuffer(text.data(), text.size());
  EXPECT_EQ(plc_->Connect(0, nullptr, true), RESULT_OK);
  EXPECT_EQ(project, "Mill");
  plc_.reset();
  EXPECT_FALSE(FileExists("ConfigTemp.ini"));
}

TEST_F(Configuring, TheTextsFileStaysOnceAnotherConfigurationTookItsPlace) {
  WriteFile("plcs.ini", kIni);
  config_.id = 1;
  const std::function<int(CVelmor&)> replacements[] = {
      [](CVelmor& plc) { return plc.LoadConfigFromFile("plcs.ini"); },
      [this](CVelmor& plc) { return plc.SetConfig(&config_, nullptr); },
  };
  // Once another configuration has replaced the text, the object no longer removes the text's file
  // when it is destroyed. In the test above the text was still in use, and the file went with the
  // object.
  for (const auto& replace : replacements) {
    ASSERT_EQ(Make().LoadConfigFromBuffer(kIni.data(), kIni.size()), RESULT_OK);
    ASSERT_EQ(replace(*plc_), RESULT_OK);
    plc_.reset();
    EXPECT_TRUE(FileExists("ConfigTemp.ini"));
  }
}

TEST_F(Configuring, ADeviceMadeAheadIsTheOneThatConnects) {
  CVelmor& plc = Make();
  // There is no device yet that could take the time-out.
  EXPECT_EQ(plc.SetTimeout(1234), RESULT_FAILED);
  EXPECT_EQ(plc.CreateDevice(), RESULT_OK);
  EXPECT_EQ(script_.Count("SetConfig"), 1);
  EXPECT_EQ(plc.SetTimeout(1234), RESULT_OK);
  EXPECT_EQ(plc.Connect(kLong, nullptr, true), RESULT_OK);
  // The value set before Connect is still there, so Connect has used the device made ahead and not
  // a new one.
  EXPECT_EQ(plc.GetTimeout(), 1234U);

  // Three characters and the terminating zero fit in, so the text is cut to "3.4". The number
  // returned carries all four parts, one to a byte: 3, 4, 1 and 0.
  char version[4];
  EXPECT_EQ(plc.GetVersion(version, sizeof version), 0x03040100U);
  EXPECT_STREQ(version, "3.4");
}

TEST_F(Configuring, ALogSwitchedOnWhileTheDeviceIsMadeReachesIt) {
  platform::Event making;
  platform::Event made;
  // The first event tells the test that the factory has been entered, and the second holds it
  // there. In between the log is switched on, while GetDevice has nothing finished to pass it to.
  const DeviceFactory slow = [&](const DeviceSetup& setup) {
    making.Set();
    made.Wait();
    return factory_(setup);
  };
  ReplaceDeviceFactory(&slow);
  CVelmor& plc = Make();
  auto creating = std::async(std::launch::async, [&] { return plc.CreateDevice(); });
  ASSERT_TRUE(making.Wait(20000));
  plc.SetLogging(true, 0x10);
  // The result is checked only after made has been set. A failed assertion here would leave the
  // test while the factory still waits, and the future's destructor would then block for good.
  const int opened = plc.OpenLog("made.log");
  made.Set();
  ASSERT_EQ(opened, RESULT_OK);
  EXPECT_EQ(creating.get(), RESULT_OK);
  const auto* device = static_cast<const TestDevice*>(plc.GetDevice());
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->log().on());
  EXPECT_EQ(device->log().filter(), 0x10U);
  EXPECT_EQ(device->log().logger(), plc.GetLogHandle());
}

TEST_F(Configuring, TheLogTakesItsClassesBehindANameThatIsNoFormat) {
  config_.name = "%s%n";
  CVelmor& plc = Make();
  EXPECT_EQ(plc.OpenLog("plc.log"), RESULT_NO_LOG);
  EXPECT_EQ(plc.LogWrite(0, kLogInfo, 0, "lost"), RESULT_NO_LOG);
  plc.SetLogging(true, kLogInfo);
  ASSERT_EQ(plc.OpenLog("plc.log"), RESULT_OK);
  // With the filter at kLogInfo, LogPrint drops its debug line while LogWrite writes one of the
  // same class: "plain 1" is expected below, "filtered" is not.
  plc.LogPrint(kLogDebug, 0, "filtered");
  plc.LogWrite(0, kLogDebug, 0, "plain %d", 1);
  plc.SetLogging(true, kLogInfo | kLogDebug);
  plc.Connect(CVelmor::kInfinite, nullptr, true);
  plc.FileDelete(nullptr);
  // The object is destroyed before the file is read, so that the line about the finished shutdown
  // is in it.
  plc_.reset();

  const std::string log = ReadFile("plc.log");
  for (const char* line : {"plain 1", "[%s%n]: CVelmor: ->Connect(ulTimeout=-1, pStateChanged",
                           "CVelmor: Interface: IT_ARTI used", "CVelmor: 3 symbols available",
                           "CVelmor: Reconnect[0]: STATE_RUNNING", "CVelmor: <-Connect(lResult=0)",
                           "CVelmor: <-FileDelete(Result=9)", "CVelmor: shutdown done."}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  EXPECT_THAT(log, testing::Not(HasSubstr("filtered")));
}

TEST_F(Configuring, TheLogsOwnOperationsAreTracedLikeAllOthers) {
  CVelmor& plc = Make();
  plc.SetLogging(true, kLogDebug);
  ASSERT_EQ(plc.OpenLog("plc.log"), RESULT_OK);
  plc.SetLogFileSize(1000, 2);
  EXPECT_TRUE(plc.IsLoggingEnabled());
  // Giving the object the handle it already has must not close the log, since the lines traced
  // afterwards are expected in the same file.
  plc.SetLogHandle(plc.GetLogHandle());
  // The trace prints the filter as a number, and the two classes together give 0x11.
  plc.SetLogging(true, kLogDebug | kLogInfo);
  plc_.reset();

  const std::string log = ReadFile("plc.log");
  for (const char* line :
       {"CVelmor: <-OpenLog(Result=0)", "CVelmor: ->SetLogFileSize(lSize=1000, lFiles=2)",
        "CVelmor: <-SetLogFileSize()", "CVelmor: ->IsLoggingEnabled()",
        "CVelmor: <-IsLoggingEnabled(Result=1)", "CVelmor: ->GetLogHandle()",
        "CVelmor: <-GetLogHandle(Result=", "CVelmor: ->SetLogHandle(hLogger=0x",
        "CVelmor: <-SetLogHandle()", "CVelmor: ->SetLogging(bLogging=1, ulFilter=0x11)",
        "CVelmor: <-SetLogging(Result=1)"}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
}

TEST_F(Configuring, ALogThatTwoConnectionsShareOutlivesTheOneThatCreatedIt) {
  config_.logging = true;
  // Lives longer than both connections, so that the final check is about the log's own users and
  // not about the end of the last CVelmor.
  const CVelmor keeps_the_runtime(nullptr, nullptr, kInvalidHandle);
  ASSERT_EQ(Make().OpenLog("plc.log"), RESULT_OK);
  {
    CVelmor second(&config_, nullptr, kInvalidHandle);
    ASSERT_EQ(second.OpenLog("plc.log"), RESULT_OK);
    // The creator of the log goes first. The line printed next must still reach the file through
    // the second connection.
    plc_.reset();
    second.LogPrint(kLogInfo, 0, "still here");
  }
  EXPECT_THAT(ReadFile("plc.log"), HasSubstr("still here"));
  // Both users have gone by now, so the log is closed and can no longer be found by its name.
  EXPECT_FALSE(IsValid(LogOpen("plc.log", nullptr)));
}

}  // namespace
}  // namespace obrinda::test
