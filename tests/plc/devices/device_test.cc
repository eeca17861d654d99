#include "plc/devices/device.h"

#include <gmock/gmock.h>

#include "plc/devices/gateway.h"
#include "support/symbol_list.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

TEST(TypeClass, FollowsTheTypeName) {
  const std::tuple<const char*, uint32_t, uint32_t> cases[] = {
      {"int", 2, 4},
      {"LWORD", 8, 24},
      {"STRING(80)", 81, 19},
      {"POINTER", 4, 0x40009},
      {"ref", 2, 0x40006},
      {"POINTER TO BYTE", 4, 19},
      {"ENUM", 4, 0x80009},
      {"ENUM", 2, 0x80006},
      {"DATA", 9, 0x10003},
      {"ARRAY [0..9] OF REAL", 40, 0x2000A},
      {"array [0..1] OF ARRAY [0..1] OF BOOL", 4, 0x20000},
      {"ARRAY [0..1] OF MYSTRUCT", 8, 0x20013},
      {"ARRAY [0..1]", 8, 0x20013},
      {"ARRAY", 8, 0x30003},
      {"", 0, 19},
  };
  for (const auto& [name, size, code] : cases)
    EXPECT_EQ(CPLCComBase::GetTypeClass(name, size), code) << name;
}

struct Probe : CPLCComGateway {
  using CPLCComGateway::CPLCComGateway;
  auto settings() const {
    return std::tuple(id_, timeout_.load(), tries_, buffer_size_, precheck_identity_, trace_.on(),
                      trace_.filter());
  }
};

TEST(Device, TakesItsSettingsFromTheIniFileOrTheRecord) {
  using testing::FieldsAre;
  const std::string text =
      "[Server]\nPLC1=A\nPLC2=B\n[PLC:B]\nlogevents=2\n[PLC:A]\ntimeout=500\ntries=5\n"
      "buffersize=16#100\nprecheckidentity=0\nlogevents=1\nlogfilter=64\n";
  const auto from_ini = [&](uint32_t id) {
    return Probe(PlcIni("", id, text), nullptr).settings();
  };
  EXPECT_THAT(from_ini(1), FieldsAre(1, 1000, 5, 256, false, true, 64));
  EXPECT_THAT(from_ini(2), FieldsAre(2, 10000, 3, 0, true, false, 15));
  EXPECT_THAT(from_ini(3), FieldsAre(3, 10000, 3, 0, true, false, 0));

  const PlcConfig config{
      .id = 4, .logging = true, .timeout = 0, .tries = 1, .buffersize = 9, .log_filter = 4};
  EXPECT_THAT(Probe(&config, nullptr, nullptr).settings(),
              FieldsAre(4, 1000, 1, 9, false, true, 4));
}

TEST(Device, LogsWhatPassesItsFilterBehindTheName) {
  const test::ScopedRuntime runtime;
  const Handle logger = LogOpen("PlcLog", nullptr);
  const PlcConfig config{.name = "%s%n", .logging = true, .log_filter = kLogError};
  CPLCComGateway device(&config, nullptr, logger);
  device.LogPrint(kLogError, ERR_FAILED, "line %d", 1);
  device.LogPrint(kLogWarning, ERR_OK, "line %d", 2);
  device.SetLogging(false, kLogError);
  device.LogPrint(kLogError, ERR_FAILED, "line %d", 3);

  const LogEntry last = test::LoggedEntries(logger).back();
  EXPECT_STREQ(last.text, "[%s%n]: line 1");
  EXPECT_EQ(last.component, ComponentId::kCmpVelmor);
  EXPECT_EQ(last.error_id, ERR_FAILED);
}

TEST(Device, TheV2GatewayIsUnusable) {
  CPLCComGateway device(0, nullptr);
  int32_t value = 0;
  EXPECT_EQ(device.GetInitResult(), InitResult::kNotSupported);
  EXPECT_EQ(device.GetPlcStatus(&value), kDeviceFailed);
  EXPECT_EQ(device.FileDelete("a", &value), kDeviceFailed);
}

TEST(SymbolList, FindsTheFirstOfANameBeforeAndAfterSorting) {
  SymbolList list;
  EXPECT_EQ(list.Find("a"), std::nullopt);
  for (const char* name : {"b", "AB", "a_", "B", "a"}) list.Add(name, "INT");
  EXPECT_EQ(list.Find("B"), 0U);
  EXPECT_EQ(list[0].type_name, list[4].type_name);

  list.Sort();
  std::string order;
  for (const SymbolListEntry& entry : list.entries()) order.append(entry.name).append(" ");
  EXPECT_EQ(order, "a a_ AB b B ");
  EXPECT_EQ(list.Find("B"), 3U);
  EXPECT_EQ(list.Find("abc"), std::nullopt);
}

TEST(SymbolList, TextsStayInPlaceAsItGrowsAndMoves) {
  SymbolList list;
  const char* first = list.Add("first", "").name;
  const std::string huge(100'000, 'x');
  list.Add(huge, huge);
  for (int i = 0; i < 5000; ++i) list.Add("App.Main.v" + std::to_string(i), "INT");

  const SymbolList moved = std::move(list);
  EXPECT_STREQ(first, "first");
  EXPECT_EQ(moved[1].type_name, huge);
  for (uint32_t i = 0; i < 5000; ++i)
    ASSERT_EQ(moved.Find("APP.main.V" + std::to_string(i)), i + 2);
}

}  // namespace
}  // namespace obrinda
