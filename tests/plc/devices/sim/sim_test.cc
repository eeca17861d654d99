#include <gtest/gtest.h>

#include "obrinda/velmor.h"
#include "plc/devices/sim/com_sim.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v2/symbol_file.h"

namespace obrinda::test {
namespace {

namespace v2 = peers::v2;

peers::Octets SymbolFile(const v2::SymbolFileStyle& style = {}) {
  return v2::WriteSymbolFile(
      {.variables = {{"speed", v2::Scalar(v2::kInt)},
                     {"low", v2::Scalar(v2::kBit), v2::kReadWrite, v2::BitAt(v2::kOutputs, 0, 3)},
                     {"High", v2::Scalar(v2::kBit), v2::kReadWrite,
                      v2::BitAt(v2::kOutputs, 0, 11)}},
       .id = 77},
      style);
}

TEST(V2Simulation, KeepsWhatIsWritten) {
  WriteFile("site.a/Line1.SDB", AsText(SymbolFile()));
  WriteFile("site.a/plcs.ini",
            "[Server]\nPLC0=A\n[PLC:A]\ninterfacetype=SIMULATION\nactive=1\nproject=Line1\n");
  CVelmor plc(nullptr, nullptr, kInvalidHandle);
  ASSERT_EQ(plc.LoadConfigFromFile("site.a/plcs.ini"), RESULT_OK);
  ASSERT_EQ(plc.Connect(CVelmor::kInfinite, nullptr, true), RESULT_OK);

  const char* names[] = {"SPEED", "low", "high"};
  VarValue** values = nullptr;
  uint32_t count = 0;
  const VarListHandle list = plc.SyncReadVarsFromPlc(names, 3, &values, &count);
  ASSERT_EQ(count, 3U);
  EXPECT_EQ(Load<int16_t>(values[0]->data), 0);
  for (const uint8_t high : {0x80, 0}) {
    const int16_t speed = -2;
    const uint8_t low = high == 0 ? 1 : 0;
    const void* data[] = {&speed, &low, &high};
    ASSERT_EQ(plc.SyncWriteVarsToPlc(names, 3, data), RESULT_OK);
    ASSERT_EQ(plc.SyncReadVarsFromPlc(list, &values, &count), RESULT_OK);
    EXPECT_EQ(Load<int16_t>(values[0]->data), -2);
    EXPECT_EQ(values[1]->data[0], low);
    EXPECT_EQ(values[2]->data[0], 1 - low);
    EXPECT_EQ(values[2]->valid, 1);
  }
  plc.SyncReadVarsFromPlcReleaseValues(list);
}

TEST(V2Simulation, LoadsAndDeletesItsSymbols) {
  const ScopedRuntime runtime;
  const PlcConfig config{.logging = true, .project = "Line1.pro", .log_filter = kLogDeviceTrace};
  const LogOptions options{.name = "Sim", .enable = 1, .type = kLogTypeNormal, .filter = ~0U};
  const Handle logger = LogCreate(&options, nullptr);
  CPLCComSim device(&config, logger);
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;

  EXPECT_EQ(device.LoadSymbols(), -1);
  EXPECT_TRUE(Logged("Unable to open sdb-file Line1.SDB", logger));
  WriteFile("Line1.SDB", AsText(SymbolFile({.revision = 2})));
  EXPECT_EQ(device.LoadSymbols(), -1);
  EXPECT_TRUE(Logged("ParseBinarySymFile(Line1.SDB) failed", logger));

  // Its size is now not the one in its header.
  WriteFile("Line1.SDB", std::string(AsText(SymbolFile({.foreign_records = true}))) + "tail");
  EXPECT_EQ(device.GetSymbols(&symbols, &count), -1);
  ASSERT_EQ(device.LoadSymbols(), 0);
  EXPECT_EQ(device.GetProjectId(), 77U);
  ASSERT_EQ(device.GetSymbols(&symbols, &count), 0);
  ASSERT_EQ(count, 4U);
  EXPECT_EQ(symbols[0].type, 0xFFFFFFFF);
  EXPECT_STREQ(symbols[1].name, "High");
  EXPECT_EQ(symbols[3].type, TYPE_INT);
  EXPECT_EQ(symbols[3].swap_unit, 0);

  const char* names[] = {"speed", "nothing"};
  const void* data[] = {&count, &count};
  EXPECT_EQ(device.WriteVars(names, 2, data), -1);
  EXPECT_EQ(device.CheckProjectIds(), 0);
  EXPECT_EQ(device.DeleteSymbols(), 0);
  EXPECT_EQ(device.DeleteSymbols(), -1);
  EXPECT_EQ(device.CheckProjectIds(), -515);
}

}  // namespace
}  // namespace obrinda::test
