#include <gmock/gmock.h>

#include "plc/config/node_address_text.h"
#include "plc/config/plc_ini.h"
#include "plc/config/records.h"
#include "tests/harness/files.h"

namespace obrinda {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

PlcIni Section(const std::string& lines) {
  return {"plcs.ini", 0, "[Server]\nPLC0=A\n[PLC:A]\n" + lines};
}

TEST(Ini, ReadsIntegersInFourRadixes) {
  const std::pair<const char*, int32_t> cases[] = {
      {"16#1F4", 500},
      {"16#ffffffff", -1},
      {"8#179", 15},
      {"2#101", 5},
      {"  -12ms", -12},
      {"+7", 7},
      {"0x10", 0},
      {"", 0},
      {"16#", 0},
      {"010", 10},
      {"-99999999999", INT32_MIN},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(ParseIniInt(text), number) << text;
}

TEST(Ini, FindsOnlyExactKeysOfItsOwnSection) {
  test::WriteFile("cfg/plcs.ini",
                  "\r\n\r\n[Server]\r\nPLC0=Line\r\nPLC1=Line1\r\n\r\n"
                  "[PLC:Line]\rtries=9\r"
                  "  [PLC:Line1] the second\n\n\n\n"
                  ";timeout=1\ntimeout = 2\nTimeout=3\ntimeouts=4\ntimeout=16#1F4\ntimeout=6\n"
                  "project=a=b \nempty=\n"
                  "odd=x[1]\nbehind=1\n[PLC:Other]\ntries=8");
  const PlcIni ini = PlcIni::Read("cfg/plcs.ini", 1);
  EXPECT_EQ(ini.name(), "Line1");
  EXPECT_EQ(ini.directory(), "cfg/");
  EXPECT_EQ(ini.Int("timeout", -1), 500);
  EXPECT_EQ(ini.Text("project"), "a=b ");
  EXPECT_EQ(ini.Int("empty", 5), 0);
  EXPECT_EQ(ini.Int("tries", -1), -1);
  EXPECT_EQ(ini.Text("behind"), std::nullopt);
  EXPECT_EQ(PlcIni::Read("cfg/plcs.ini", 0).Int("tries", -1), 9);
  EXPECT_EQ(PlcIni::Read("cfg/plcs.ini", 2).name(), std::nullopt);
}

TEST(Ini, BrokenFilesGiveTheDefaults) {
  const PlcIni missing = PlcIni::Read("missing.ini", 0);
  EXPECT_EQ(missing.name(), std::nullopt);
  EXPECT_EQ(missing.directory(), "");
  EXPECT_EQ(missing.Int("tries", 3), 3);

  const PlcIni ini =
      Section(std::string("cut=ab\0cd\n", 10) + "long=" + std::string(1000, 'x') + "\nlast=1");
  EXPECT_EQ(ini.Text("cut"), "ab");
  EXPECT_EQ(ini.Text("long"), std::string(250, 'x'));
  EXPECT_EQ(ini.Int("last", 0), 1);
}

TEST(Ini, PairsParametersByNumberBelowTheCount) {
  const std::string pairs =
      "parameter10=Port\nvalue10=16#10\nparameter2=Port\nvalue2=1\nparameter0=Address\nvalue0=plc\n"
      "parameter1=NoValue\nparameter03=Odd\nvalue03=1\nparameter11=Late\nvalue11=1\n";
  const PlcIni ini = Section("parameters=11\n" + pairs);
  EXPECT_THAT(ini.Parameters(), ElementsAre(FieldsAre("Address", "plc"), FieldsAre("Port", "1"),
                                            FieldsAre("Port", "16#10")));
  EXPECT_EQ(ini.IntParameter("Port", 0), 16);
  EXPECT_EQ(ini.IntParameter("port", 7), 7);
  EXPECT_EQ(Section("parameters=2147483647\n" + pairs).Parameters().size(), 4U);
  EXPECT_TRUE(Section(pairs).Parameters().empty());
}

TEST(Records, ACopyKeepsTheDestinationsLogSettings) {
  const PlcConfig source{.name = "A", .timeout = 5, .gateway = GatewayConnection{.address = "gw"}};
  PlcConfig copy{.logging = true, .project = "old", .log_filter = 15};
  ASSERT_TRUE(PlcConfigCopy(&copy, &source));
  EXPECT_EQ(copy.timeout, 5U);
  EXPECT_EQ(copy.project, "");
  EXPECT_EQ(copy.gateway.value().address, "gw");
  EXPECT_TRUE(copy.logging);
  EXPECT_EQ(copy.log_filter, 15U);
  EXPECT_FALSE(PlcConfigCopy(&copy, nullptr));
}

TEST(Records, ParametersAreFoundByNameAndType) {
  const PlcDeviceDesc device{
      .parameters = {{0, "Port", 1200}, {0, "Port", "COM1"}, {0, "Ping", "x"}, {0, "Ping", 1}}};
  EXPECT_EQ(DeviceDescGetInt("Port", -1, &device), 1200);
  EXPECT_EQ(DeviceDescGetString("Port", &device), "COM1");
  EXPECT_EQ(DeviceDescGetInt("Ping", -1, &device), -1);
  EXPECT_EQ(DeviceDescGetInt("port", -1, &device), -1);
  EXPECT_EQ(DeviceDescGetInt("Port", -1, nullptr), -1);
  EXPECT_EQ(DeviceDescGetString("Port", nullptr), std::nullopt);
}

TEST(NodeAddressText, ParsesAndFormats) {
  const struct {
    const char* text;
    int32_t result;
    const char* formatted;
  } cases[] = {
      {"0001.0203.a0B", 0, "0001.0203.0A0B"},
      {"1 2:\tFFFE", 0, "0012.FFFE"},
      {"1..2", -402, ""},
      {"1.", -402, ""},
      {"", -402, ""},
      {"00001", -402, ""},
      {"1.2.3.4", -402, ""},
      {"1.plc", -1, ""},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.text);
    ByteVector bytes(6);
    int32_t result = 1;
    const uint32_t count = NodeAddressParse(expected.text, 3, bytes.data(), &result);
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(NodeAddressFormat(ByteView(bytes).first(2 * count)), expected.formatted);
    EXPECT_EQ(NodeAddressParse(expected.text, 3, nullptr, nullptr), count);
  }
  EXPECT_EQ(NodeAddressFormat(test::Hex("0001 fffe")), "0001.FFFE");
}

}  // namespace
}  // namespace obrinda
