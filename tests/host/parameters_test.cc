/*
 * Feeds tab-separated parameter texts to ParseParameters and compares the resulting fields, then
 * hands such results to ConfigurationOf and compares the records built from them. The texts probe
 * the edges: empty fields, cut-off or overlong names, numbers out of range and line ends inside
 * the text. Nothing is connected, so a failure here points to the parsing or the mapping alone.
 */
#include "host/parameters.h"

#include <gmock/gmock.h>

namespace obrinda::host {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::FieldsAre;

TEST(ParametersTest, TheInterfaceIsMatchedOverTheShorterName) {
  // An empty field agrees with any name over its zero characters, so it selects the gateway. In
  // "\tARTI" the first field is empty, and the name in the second has no say.
  for (const char* text : {"", "\tARTI", "\r\n", "GATEWAY3", "gateway", "G", "GATEWAY3xy"}) {
    EXPECT_EQ(ParseParameters(text).interface_type, IT_GATEWAY3) << text;
  }
  // "TCP" agrees with neither name and still gives IT_ARTI, which is therefore the fallback. A
  // leading blank counts as a character.
  for (const char* text : {"ARTI", "art", "ARTI3", "TCP", "GATEWAY2", " GATEWAY3"}) {
    EXPECT_EQ(ParseParameters(text).interface_type, IT_ARTI) << text;
  }
}

TEST(ParametersTest, NumbersOutOfRangeGiveTheDefaults) {
  const struct {
    std::string number;
    uint32_t timeout_ms;
    int debug_level;
  } cases[] = {
      {"", 3000, 0},   {"0", 3000, 0},     {"6", 6000, 6},  {"7", 7000, 0},
      {"-1", 3000, 0}, {"  +5s", 5000, 5}, {"x5", 3000, 0}, {"4294967298", 2'147'483'000, 0}};
  // 4294967298 is 2^32 + 2, so a parser that wrapped at 32 bits would yield 2 for both fields.
  // Expected are the longest time-out in whole seconds that fits a signed 32-bit count of
  // milliseconds, and debug level 0.
  for (const auto& [number, timeout_ms, debug_level] : cases) {
    const Parameters parameters = ParseParameters("\t1\t" + number + "\t3\t4\t" + number);
    EXPECT_EQ(parameters.timeout_ms, timeout_ms) << number;
    EXPECT_EQ(parameters.debug_level, debug_level) << number;
  }
}

TEST(ParametersTest, AFieldEndsAtALineEndOrAfterEightyCharacters) {
  // The 81st letter must vanish and not spill into the next field, or "0001" would no longer land
  // in node_address.
  const Parameters parameters =
      ParseParameters("\t\t\t\t\t\t" + std::string(81, 'a') + "\t7\t0001\r\nmore\tApp.\n\t10");
  EXPECT_EQ(parameters.address, std::string(80, 'a'));
  EXPECT_EQ(parameters.node_address, "0001");
  EXPECT_EQ(parameters.prefix, "APP.");
}

TEST(ParametersTest, AMissingAddressGivesNoConfiguration) {
  // The second text has "plc" in the address field, but behind a line end, so the address is
  // empty. The gateway needs both addresses: the last two texts each lack one.
  for (const char* text : {"", "ARTI", "ARTI\t\t\t\t\t\t\nplc\t\t0001",
                           "GATEWAY3\t\t\t\t\t\tgateway", "GATEWAY3\t\t\t\t\t\t\t\t0001"}) {
    EXPECT_FALSE(ConfigurationOf(ParseParameters(text))) << text;
  }
}

TEST(ParametersTest, EachInterfaceGetsItsOwnRecords) {
  const auto text = [](const char* value) { return Field(&PlcParamValue::text, value); };
  const auto word = [](uint32_t value) { return Field(&PlcParamValue::word, value); };

  const auto v2 = ConfigurationOf(ParseParameters("ARTI\t\t5\t\t\t6\t10.0.0.7")).value();
  EXPECT_TRUE(v2.plc.logging);
  EXPECT_EQ(v2.plc.timeout, 5000);
  EXPECT_EQ(v2.plc.waittime, 5000);
  EXPECT_FALSE(v2.plc.gateway);
  EXPECT_EQ(v2.device.name, "Tcp/Ip (Level 2 Route)");
  EXPECT_THAT(v2.device.parameters,
              ElementsAre(FieldsAre(1001, "Address", text("10.0.0.7")),
                          FieldsAre(1000, "Port", word(1200)), FieldsAre(1004, "Ping", word(1))));

  // The seventh field now names the gateway and the ninth becomes the device's address. Debug
  // level 5 leaves logging off, while 6 turned it on above.
  const auto v3 = ConfigurationOf(ParseParameters("\t\t\t\t\t5\tgateway\t\t000A.0B01")).value();
  EXPECT_FALSE(v3.plc.logging);
  EXPECT_THAT(v3.plc.gateway.value(), FieldsAre("Tcp/Ip", "gateway", 1217, ""));
  EXPECT_THAT(v3.device.parameters, ElementsAre(FieldsAre(1001, "Address", text("000A.0B01"))));
}

}  // namespace
}  // namespace obrinda::host
