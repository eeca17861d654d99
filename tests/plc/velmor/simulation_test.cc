// CVelmor on the V3 simulation device, with the example's configuration.
#include <future>

#include "tests/harness/allocations.h"
#include "tests/harness/files.h"
#include "tests/harness/log.h"
#include "tests/plc/velmor/test_device.h"

namespace obrinda::test {
namespace {

using namespace std::string_view_literals;

class Simulation : public testing::Test {
 protected:
  void Connect() {
    ASSERT_EQ(plc_.LoadConfigFromFile(EXAMPLE_FOLDER "/plcs.ini"), RESULT_OK);
    ASSERT_EQ(plc_.Connect(60000, nullptr, true), RESULT_OK);
  }
  // The plant's V3 simulation, with writes going through the read cache; answers a list of one
  // variable whose first values have come.
  CycVarListHandle ConnectWritingThrough(uint32_t id, const char* name) {
    const PlcConfig config{.id = id, .interface_type = IT_SIMULATION3, .project = "plant.xml"};
    const PlcDeviceDesc description{.parameters = {{0, "WriteThroughReadCache", 1}}};
    WriteFile("plant.xml", ReadFile(EXAMPLE_FOLDER "/plant.xml"));
    plc_.SetConfig(&config, &description);
    EXPECT_EQ(plc_.Connect(60000, nullptr, true), RESULT_OK);
    const CycVarListHandle list = plc_.CycDefineVarList(&name, 1, 3600000, nullptr, &changed_);
    EXPECT_TRUE(changed_.Reaches(1));
    return list;
  }
  // From a block of just that size, so that a sanitizer sees any read beyond it.
  int Write(const char* name, std::string_view bytes) {
    const std::vector<char> block(bytes.begin(), bytes.end());
    const void* data = block.data();
    return plc_.SyncWriteVarsToPlc(&name, 1, &data);
  }
  std::string_view First(size_t size) const {
    EXPECT_EQ(count_, 1U);
    EXPECT_EQ(values_[0]->valid, 1);
    return AsText({values_[0]->data, size});
  }

  Recorder changed_;
  CVelmor plc_{nullptr, nullptr, kInvalidHandle};
  VarValue** values_ = nullptr;
  uint32_t count_ = 0;
};

TEST_F(Simulation, ReadsBackWhatWasWrittenInEveryWay) {
  const struct {
    const char* name;
    std::string_view first;
    std::string_view second;
  } cases[] = {
      {"App.Main.counter", "\1\2\3\4", "\1\2\3\5"},
      {"app.main.PUMP.running", "\1", "\0"sv},
      {"App.Main.recipe", "lemonade\0"sv, "tea\0"sv},
      {"App.Main.levels", "aabbcc", "aabbcd"},
      {"App.Main.levels[2]", "xy", "xz"},
      {"App.Main.pump", "12345678", "12345679"},
  };
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (const auto& [name, first, second] : cases) {
    SCOPED_TRACE(name);
    SymbolListEntry symbol;
    EXPECT_EQ(plc_.GetItem(name, &symbol), RESULT_OK);
    ASSERT_EQ(Write(name, first), RESULT_OK);
    const VarListHandle list = plc_.SyncReadVarsFromPlc(&name, 1, &values_, &count_);
    ASSERT_NE(list, 0U);
    EXPECT_EQ(First(first.size()), first);

    changed_.Clear();
    const CycVarListHandle cyclic = plc_.CycDefineVarList(&name, 1, 1, nullptr, &changed_);
    ASSERT_TRUE(changed_.Reaches(1));
    ASSERT_EQ(Write(name, second), RESULT_OK);
    ASSERT_EQ(plc_.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_OK);
    EXPECT_EQ(First(second.size()), second);

    ASSERT_TRUE(changed_.Reaches(2));
    ASSERT_TRUE(plc_.CycEnterVarAccess(cyclic));
    ASSERT_EQ(plc_.CycReadVars(cyclic, &values_, &count_), RESULT_OK);
    EXPECT_EQ(First(second.size()), second);
    plc_.CycLeaveVarAccess(cyclic);
    plc_.CycDeleteVarList(cyclic);
    EXPECT_THAT(changed_.values(), testing::ElementsAre(cyclic, cyclic));
    EXPECT_EQ(plc_.SyncReadVarsFromPlcReleaseValues(list), RESULT_OK);
  }
}

TEST_F(Simulation, WritesAStringThroughUpToItsEndAndNeverWithoutOne) {
  const char* name = "App.Main.recipe";
  const CycVarListHandle list = ConnectWritingThrough(0, name);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Write(name, "tea\0"sv), RESULT_OK);
  ASSERT_EQ(plc_.CycReadVars(list, &values_, &count_), RESULT_OK);
  EXPECT_EQ(First(4), "tea\0"sv);
  ASSERT_EQ(Write(name, std::string(81, 'x')), RESULT_OK);
  EXPECT_EQ(First(81), std::string(80, 'x') + '\0');
}

TEST_F(Simulation, WhatNeedsNoControllerIsAnsweredWhileAWriteThroughWaitsForAListsReader) {
  const char* name = "App.Main.counter";
  const CycVarListHandle list = ConnectWritingThrough(7, name);
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(plc_.CycEnterVarAccess(list));
  auto writing = std::async(std::launch::async, [&] { return Write(name, "\1\2\3\4"); });
  // The write holds the online access, and waits for the list.
  ASSERT_TRUE(Eventually([&] {
    if (plc_.EnterOnlineAccess(0) != RESULT_OK) return true;
    plc_.LeaveOnlineAccess();
    return false;
  }));
  auto asking = std::async(std::launch::async, [&] {
    PlcConfig* own = nullptr;
    plc_.GetConfig(&own, nullptr);
    plc_.SetLogging(false, kDefaultLogFilter);
    plc_.SetLogFileSize(1000000, 5);
    plc_.SetStateChangedCallback(nullptr);
    const int set = plc_.SetTimeout(5000);
    return std::tuple(plc_.GetPlcName(), plc_.GetPlcId(), own->id, set, plc_.GetTimeout(),
                      plc_.GetDevice() != nullptr, plc_.GetSessionId(), plc_.OpenLog("plc.log"));
  });
  const bool answered = asking.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  plc_.CycLeaveVarAccess(list);
  EXPECT_TRUE(answered);
  EXPECT_EQ(writing.get(), RESULT_OK);
  EXPECT_EQ(asking.get(), std::tuple(nullptr, 7U, 7U, RESULT_OK, 5000U, true, 0U, RESULT_NO_LOG));
}

TEST_F(Simulation, ADeviceMadeAheadTakesNoConfigurationButIsTheOneThatConnects) {
  const PlcConfig config{.interface_type = IT_SIMULATION3, .project = "plant.xml"};
  WriteFile("plant.xml", ReadFile(EXAMPLE_FOLDER "/plant.xml"));
  plc_.SetConfig(&config, nullptr);
  EXPECT_EQ(plc_.CreateDevice(), RESULT_FAILED);
  const CPLCComBase* made = plc_.GetDevice();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(plc_.SetTimeout(4321), RESULT_OK);
  ASSERT_EQ(plc_.Connect(60000, nullptr, true), RESULT_OK);
  EXPECT_EQ(plc_.GetDevice(), made);
  EXPECT_EQ(plc_.GetTimeout(), 4321U);
}

TEST_F(Simulation, ABadSymbolFileFailsTheConnectWithItsReason) {
  std::string bomb = "<!DOCTYPE b [<!ENTITY e0 'aaaaaaaaaa'>";
  for (int i = 1; i <= 10; ++i) {
    bomb += Format("<!ENTITY e%d '", i);
    for (int n = 0; n < 10; ++n) bomb += Format("&e%d;", i - 1);
    bomb += "'>";
  }
  WriteFile("bomb.xml", bomb + "]><Symbolconfiguration><Header a='&e10;'/></Symbolconfiguration>");
  WriteFile("empty.xml", "");
  WriteFile("malformed.xml", "<Symbolconfiguration><NodeList></Symbolconfiguration>");
  const std::pair<const char*, const char*> cases[] = {
      {"missing.xml", "Unable to open symbolconfiguration file"},
      {"empty.xml", "empty.xml has size 0"},
      {"malformed.xml", "malformed.xml parse error"},
      {"bomb.xml", "bomb.xml parse error"}};
  for (const auto& [file, line] : cases) {
    const PlcConfig config{.interface_type = IT_SIMULATION3, .logging = true, .project = file};
    plc_.SetConfig(&config, nullptr);
    plc_.OpenLog("plc.log");
    plc_.SetLogging(true, kLogError | kLogDeviceTrace);
    EXPECT_EQ(plc_.Connect(60000, nullptr, true), RESULT_LOADING_SYMBOLS_FAILED) << file;
    EXPECT_TRUE(Logged(line, plc_.GetLogHandle())) << line;
    plc_.Disconnect();
  }
}

TEST_F(Simulation, ASteadyReadAllocatesNothing) {
  if (!CountAllocations()) GTEST_SKIP() << "needs a sanitizer";
  ASSERT_NO_FATAL_FAILURE(Connect());
  plc_.SetLogging(true, kLogInfo | kLogError);
  ASSERT_EQ(plc_.OpenLog("plc.log"), RESULT_OK);
  const char* name = "App.Main.counter";
  const VarListHandle list = plc_.SyncReadVarsFromPlc(&name, 1, &values_, &count_);
  ASSERT_GT(std::exchange(allocation_count, 0), 0);
  int failures = 0;
  for (int i = 0; i < 100; ++i) failures += plc_.SyncReadVarsFromPlc(list, &values_, &count_) != 0;
  EXPECT_EQ(+allocation_count, 0);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace obrinda::test
