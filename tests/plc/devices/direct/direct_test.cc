// The direct device against the stand-in controller runtime. A library that is loaded stays, so the
// first two tests count on a process in which no other has run.
#include <dlfcn.h>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "plc/devices/direct/com_direct.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/direct/runtime.h"

namespace obrinda {
namespace {

using peers::Octets;
using peers::direct::Call;
using peers::direct::Runtime;
using test::Eventually;
using test::Hex;

const std::vector<peers::direct::Variable> kVariables{{"Main.speed", "DINT", 4},
                                                      {"Main.label", "STRING", 9},
                                                      {"Main.title", "WSTRING", 8},
                                                      {".alarms", "ARRAY [1..3] OF BYTE", 3, 'r'}};
const PlcConfig kConfig{.name = "Plc", .interface_type = IT_DIRECT, .reconnecttime = 10};
constexpr const char* kNames[] = {"Main.speed", "Main.label"};

// The loader knows the first that is loaded by its bare name.
Runtime& Load(const std::string& folder) {
  void* library = dlopen("libRondrel.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr)
    library = dlopen(test::BesideProgram(folder + "/libRondrel.so").c_str(), RTLD_NOW);
  if (library == nullptr) throw std::runtime_error("no stand-in runtime");
  return *reinterpret_cast<Runtime* (*)()>(dlsym(library, "StandInRuntime"))();
}

Octets BytesOf(const VarValue* value, size_t size) { return {value->data, value->data + size}; }

TEST(DirectLibrary, WithoutItTheInterfaceFails) {
  const test::ScopedRuntime runtime;
  const LogOptions options{"Device", 1, kLogTypeNormal, 0xFF, 100};
  const Handle logger = LogCreate(&options, nullptr);
  PlcConfig config = kConfig;
  config.logging = true;
  CVelmor plc(&config, nullptr, logger);
  ASSERT_TRUE(plc.SetLogging(true, 0xFF));
  EXPECT_EQ(plc.Connect(CVelmor::kInfinite, nullptr, true), RESULT_INTERFACE_FAILED);
  const auto entries = test::LoggedEntries(logger);
  const auto line = std::ranges::find_if(entries, [](const LogEntry& entry) {
    return std::string_view(entry.text)
               .find("CPLCComDirect: Can not load RTS <Rondrel.dll>, LastError=") !=
           std::string::npos;
  });
  ASSERT_NE(line, entries.end());
  EXPECT_EQ(line->log_class, kLogDeviceTrace);
  EXPECT_EQ(line->error_id, ERR_FAILED);
}

TEST(DirectLibrary, AnOlderOneIsAskedForTheControllersIdentity) {
  const test::ScopedRuntime runtime;
  Load("older_runtime").Download(kVariables, 77);
  EXPECT_EQ(CPLCComDirect(&kConfig, kInvalidHandle).GetProjectId(), 77U);
}

class Direct : public testing::Test {
 protected:
  Direct() { runtime_.Download(kVariables, 1); }
  ~Direct() override { EXPECT_THAT(runtime_.complaints(), testing::IsEmpty()); }

  int Connect() { return plc_.Connect(60000, nullptr, true); }
  VarListHandle Read() { return plc_.SyncReadVarsFromPlc(kNames, 2, &values_, &count_); }
  // From a block of just that size, so that a sanitizer sees any read beyond it.
  int Write(const char* name, const Octets& value) {
    const void* data = value.data();
    return plc_.SyncWriteVarsToPlc(&name, 1, &data);
  }
  bool IsRunning() const { return plc_.GetState() == STATE_RUNNING; }

  Runtime& runtime_ = Load("runtime");
  CVelmor plc_{&kConfig, nullptr, kInvalidHandle};
  VarValue** values_ = nullptr;
  uint32_t count_ = 0;
};

TEST_F(Direct, HandsOutSymbolsAndStatus) {
  runtime_.SetStatus(1);
  ASSERT_EQ(Connect(), RESULT_OK);
  for (const auto& variable : kVariables) {
    SymbolListEntry found;
    EXPECT_EQ(plc_.GetItem(variable.name.c_str(), &found), RESULT_OK) << variable.name;
  }
  SymbolListEntry symbol;
  ASSERT_EQ(plc_.GetItem(".ALARMS", &symbol), RESULT_OK);
  EXPECT_EQ(symbol.type, uint32_t{TYPE_CLASS_ARRAY} | uint32_t{TYPE_BYTE});
  EXPECT_EQ(symbol.area, peers::direct::kArea);
  EXPECT_EQ(symbol.offset, 21U);
  EXPECT_EQ(symbol.size, 3U);
  EXPECT_STREQ(symbol.access, "r");
  int32_t status = -1;
  EXPECT_EQ(plc_.GetPlcStatus(&status), RESULT_OK);
  EXPECT_EQ(status, 1);

  // The texts outlive the runtime's own.
  plc_.EnterItemAccess();
  runtime_.Download({}, 0);
  EXPECT_STREQ(symbol.type_name, "ARRAY [1..3] OF BYTE");
  plc_.LeaveItemAccess();
}

TEST_F(Direct, ReadsAndWrites) {
  ASSERT_EQ(Connect(), RESULT_OK);
  runtime_.Set("Main.label", Hex("7878787878787878"));
  EXPECT_EQ(Write("Main.speed", Hex("01020304")), RESULT_OK);
  EXPECT_EQ(Write("Main.label", Hex("6100")), RESULT_OK);
  EXPECT_EQ(Write("Main.title", Hex("0001 0000")), RESULT_OK);
  EXPECT_EQ(runtime_.Get("Main.title"), Hex("0001 0000 0000 0000"));

  const VarListHandle list = Read();
  ASSERT_EQ(count_, 2U);
  EXPECT_EQ(BytesOf(values_[0], 4), Hex("01020304"));
  EXPECT_EQ(BytesOf(values_[1], 9), Hex("61 0000000000000000"));
  runtime_.Set("Main.speed", Hex("05"));
  ASSERT_EQ(plc_.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_OK);
  EXPECT_EQ(BytesOf(values_[0], 4), Hex("05000000"));
  EXPECT_EQ(values_[0]->valid, 1);
  EXPECT_EQ(uint32_t{values_[0]->word}, runtime_.reads());
  EXPECT_EQ(plc_.SyncReadVarsFromPlcReleaseValues(list), RESULT_OK);
  EXPECT_EQ(runtime_.lists(), 0U);
}

TEST_F(Direct, ACyclicListFollowsTheRuntime) {
  ASSERT_EQ(Connect(), RESULT_OK);
  const CycVarListHandle list = plc_.CycDefineVarList(kNames, 2, 5);
  runtime_.Set("Main.speed", Hex("2A"));
  EXPECT_TRUE(Eventually([&] {
    if (!plc_.CycEnterVarAccess(list)) return false;
    const ScopeExit leave([&] { plc_.CycLeaveVarAccess(list); });
    return plc_.CycReadVars(list, &values_, &count_) == RESULT_OK && values_[0]->data[0] == 0x2A;
  }));
  plc_.Disconnect();
  EXPECT_EQ(runtime_.lists(), 0U);
}

TEST_F(Direct, EachFailureOfTheRuntimeIsReportedAndOvercome) {
  ASSERT_EQ(Connect(), RESULT_OK);
  for (const Call call : {Call::kDefine, Call::kGetValues, Call::kRead, Call::kWrite}) {
    SCOPED_TRACE(static_cast<int>(call));
    runtime_.Fail(call, true);
    if (call == Call::kWrite) {
      EXPECT_EQ(Write("Main.speed", Hex("01020304")), RESULT_FAILED);
    } else {
      EXPECT_EQ(Read(), 0U);
    }
    runtime_.Fail(call, false);
    EXPECT_EQ(runtime_.lists(), 0U);
    ASSERT_TRUE(Eventually([&] { return IsRunning(); }));
  }
}

TEST_F(Direct, ANewIdentityBringsTheNewSymbols) {
  ASSERT_EQ(Connect(), RESULT_OK);
  const auto download = [&](const char* name, uint32_t identity) {
    plc_.EnterOnlineAccess();
    runtime_.Download({{name, "INT", 2}}, identity);
    plc_.LeaveOnlineAccess();
  };
  SymbolListEntry symbol;

  // Noticed by the keep-alive, and then by a write.
  download("Main.second", 2);
  ASSERT_TRUE(Eventually([&] {
    platform::AdvanceTicks(1000);
    return plc_.GetItem("Main.second", &symbol) == RESULT_OK;
  }));
  EXPECT_EQ(plc_.GetItem("Main.speed", &symbol), RESULT_NO_OBJECT);
  plc_.DisableKeepAlive();
  download("Main.third", 3);
  EXPECT_EQ(Write("Main.third", Hex("0102")), RESULT_FAILED);
  ASSERT_TRUE(Eventually([&] { return IsRunning(); }));
  EXPECT_EQ(Write("Main.third", Hex("0102")), RESULT_OK);
  EXPECT_EQ(runtime_.Get("Main.third"), Hex("0102"));
}

// Counts the lists that it is told have changed.
class ChangeCounter : public CNotifyCallback {
 public:
  int Notify(CVelmor*, NotifyKind, intptr_t) override { return ++count; }
  std::atomic<int> count = 0;
};

TEST_F(Direct, AVariableOfNoBytesIsWatchedWithinItsRecordBesideAWriteThrough) {
  runtime_.Download({{"Main.speed", "DINT", 4}, {"Main.flag", "BIT", 0}}, 1);
  const PlcDeviceDesc description{.parameters = {{0, "WriteThroughReadCache", 1}}};
  ASSERT_EQ(plc_.SetConfig(nullptr, &description), RESULT_OK);
  ASSERT_EQ(Connect(), RESULT_OK);
  ChangeCounter changed;
  // The last, since a record that is read beyond reaches out of the block only there.
  const char* names[] = {"Main.speed", "Main.flag"};
  const CycVarListHandle list = plc_.CycDefineVarList(names, 2, 1, nullptr, &changed);
  ASSERT_TRUE(Eventually([&] { return changed.count >= 1; }));
  runtime_.Set("Main.speed", Hex("07"));
  ASSERT_TRUE(Eventually([&] { return changed.count >= 2; }));
  EXPECT_EQ(Write("Main.speed", Hex("08000000")), RESULT_OK);
  ASSERT_TRUE(plc_.CycEnterVarAccess(list));
  ASSERT_EQ(plc_.CycReadVars(list, &values_, &count_), RESULT_OK);
  EXPECT_EQ(BytesOf(values_[0], 4), Hex("08000000"));
  plc_.CycLeaveVarAccess(list);
  EXPECT_EQ(plc_.CycDeleteVarList(list), RESULT_OK);
}

TEST_F(Direct, EachChangeOfIdentityIsReportedOnce) {
  CPLCComDirect device(&kConfig, kInvalidHandle);
  EXPECT_EQ(device.CheckProjectIds(), 0);
  const struct {
    bool has_symbols;
    uint32_t identity;
    DeviceResult first;
    DeviceResult second;
  } cases[] = {{true, 2, -513, 0}, {false, 3, -515, -515}, {true, 0, -515, 0}};
  for (const auto& [has_symbols, identity, first, second] : cases) {
    runtime_.Download(has_symbols ? kVariables : decltype(kVariables)(), identity);
    EXPECT_EQ(device.CheckProjectIds(), first) << identity;
    EXPECT_EQ(device.CheckProjectIds(), second) << identity;
  }
  runtime_.Download(kVariables, 4);
  EXPECT_EQ(device.Open(), 0);
  EXPECT_EQ(device.GetProjectId(), 4U);
}

TEST_F(Direct, AValueThatGrewIsNeitherReadNorWrittenBeyondItsRoom) {
  ASSERT_EQ(Connect(), RESULT_OK);
  const VarListHandle list = Read();
  plc_.EnterOnlineAccess();
  runtime_.Download({{"Main.speed", "DATA", 4000}, {"Main.label", "STRING", 9}}, 1);
  plc_.LeaveOnlineAccess();
  ASSERT_EQ(plc_.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_OK);
  EXPECT_EQ(values_[0]->valid, 0);
  EXPECT_EQ(values_[1]->valid, 1);
  EXPECT_EQ(plc_.SyncReadVarsFromPlcReleaseValues(list), RESULT_OK);
  EXPECT_EQ(Write("Main.speed", Hex("01020304")), RESULT_FAILED);
}

}  // namespace
}  // namespace obrinda
