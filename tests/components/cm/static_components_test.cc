// What holds for every component that is linked into the library.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "components/cm/component_list.h"
#include "components/cm/lifecycle.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

struct Export {
  std::string name;
  ApiFunction function;
  bool is_wrapper;
};

std::vector<Export> g_exports;
std::string g_refused;

ResultCode Collect(const char* name, ApiFunction function, int32_t iec, uint32_t) {
  g_exports.push_back({name, function, iec != 0});
  return name == g_refused ? ERR_EXHAUSTED : ERR_OK;
}

// Calls the entry function as another manager would, one that keeps what is registered.
ComponentInitRecord Enter(ComponentEntryFunction entry) {
  ComponentInitRecord record{
      .CMRegisterAPI = Collect,
      .CMRegisterClass = [](uint32_t, uint32_t) { return kInvalidHandle; },
      .CMRegisterAPI2 = [](const char* name, ApiFunction function, int32_t iec, uint32_t signature,
                           uint32_t) { return Collect(name, function, iec, signature); }};
  EXPECT_EQ(entry(&record), ERR_OK);
  return record;
}

TEST(StaticComponents, KeepTheirOrderAndIds) {
  using Row = std::pair<std::string_view, uint32_t>;
  // clang-format off
  constexpr Row kOrder[] = {
      {"SysFile", 260}, {"SysMem", 264}, {"SysModule", 265}, {"SysOut", 267}, {"SysSem", 271},
      {"SysTime", 277}, {"CmpLog", 19}, {"CmpChecksum", 11}, {"CmpGwClient", 33},
      {"CmpMemPool", 30}, {"CmpVelmor", 42}, {"CmpSettings", 26}, {"SysCom", 256},
      {"SysCpuHandling", 257}, {"SysDir", 283}, {"SysEvent", 258}, {"SysExcept", 259},
      {"SysInt", 262}, {"SysProcess", 270}, {"SysSemProcess", 281}, {"SysShm", 272},
      {"SysSocket", 273}, {"SysTask", 276}, {"SysTimeRtc", 295}, {"CmpBinTagUtil", 4},
      {"CmpBlkDrvCom", 6}, {"CmpBlkDrvShm", 104}, {"CmpBlkDrvUdp", 7}, {"CmpChannelClient", 8},
      {"CmpChannelMgr", 9}, {"CmpCommunicationLib", 12}, {"CmpCryptMD5", 106}, {"CmpEventMgr", 91},
      {"CmpGwClientCommDrvShm", 111}, {"CmpGwClientCommDrvTcp", 34}, {"CmpNameServiceClient", 21},
      {"CmpRouter", 24}, {"CmpUserDB", 100}, {"CmpUserMgr", 97}, {"CmpXMLParser", 88}};
  // clang-format on
  const test::ScopedRuntime runtime;
  std::vector<std::string_view> linked;
  for (auto* row = StaticComponentList; *row->name != '\0'; ++row) linked.emplace_back(row->name);
  std::vector<std::string_view> expected;
  for (const auto& [name, id] : kOrder) expected.push_back(name);
  EXPECT_EQ(linked, expected);
  for (const auto& [name, id] : kOrder) {
    SCOPED_TRACE(name);
    const ComponentInfo* info = CMGetComponent(ComponentId{id});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, name);
    EXPECT_EQ(info->version, 0x03040100u);
    EXPECT_EQ(info->state, ComponentStatus::kRunning);
  }
}

TEST(StaticComponents, RegisterWrappersFirstAndEveryNameIsFound) {
  std::vector<ComponentEntryFunction> entries{CM__Entry};
  for (auto* row = StaticComponentList; *row->name != '\0'; ++row) entries.push_back(row->entry);
  std::vector<Export> all;
  for (const ComponentEntryFunction entry : entries) {
    g_exports.clear();
    const ComponentInitRecord record = Enter(entry);
    EXPECT_EQ(record.ExportFunctions(), ERR_OK);
    EXPECT_TRUE(std::ranges::is_partitioned(g_exports, &Export::is_wrapper)) << record.component_id;
    all.insert(all.end(), g_exports.begin(), g_exports.end());
  }
  ASSERT_FALSE(all.empty());

  const test::ScopedRuntime runtime;
  for (const Export& expected : all) {
    ApiFunction function = nullptr;
    EXPECT_EQ(CMGetAPI(expected.name.c_str(), &function, 0), ERR_OK) << expected.name;
    EXPECT_EQ(function, expected.function) << expected.name;
  }
}

TEST(StaticComponents, ARefusedRegistrationEndsTheExportAndIsLoggedForACFunction) {
  const test::ScopedRuntime runtime;
  const ComponentInitRecord record = Enter(CmpChecksum__Entry);
  for (const char* name : {"crc16update", "CRC16Update"}) {
    g_refused = name;
    EXPECT_EQ(record.ExportFunctions(), ERR_FAILED);
    EXPECT_EQ(g_exports.back().name, name);
  }
  g_refused.clear();
  EXPECT_FALSE(test::Logged("crc16update"));
  EXPECT_TRUE(test::Logged("Export of ApiFunction [CRC16Update] failed\n"));
}

}  // namespace
}  // namespace obrinda
