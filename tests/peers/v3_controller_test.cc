// The stand-in judges the library, so its own bytes are pinned by hand.
#include <gmock/gmock.h>

#include "tests/harness/files.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::peers::v3 {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

Project Plant() {
  const TypeRef point = StructOf({{"on", Scalar(kBool)}, {"x", Scalar(kInt)}});
  return {.variables = {{"A.n", Scalar(kDint)}, {"A.p", ArrayOf(point, {{-1, 1}})}}};
}

// The tags of the reply to a little-endian request with these tags.
Octets Ask(Controller& plc, Service service, std::string_view tags) {
  const Octets content = Hex(tags);
  Octets request = Hex("55cd 1000");
  Packer(request).U16(service >> 16).U16(service).U32(0).U32(content.size()).U32(0).Raw(content);
  const Octets reply = plc.Serve(request).value();
  return {reply.begin() + kHeaderSize, reply.end()};
}

TEST(V3Controller, ChecksTheScrambledPasswordOfABigEndianLogin) {
  Controller plc(
      {},
      {.order = std::endian::big, .users = {{"u", "a"}}, .scrambling_key = std::string(32, '0')});
  Octets login =
      Hex("cd55 0010 0001 0002 00000000 0000003c 00000000"
          "22848000 00000001  23848000 12345601  8101a800  1002 7500  11a08000"
          "50303030 31303030 31303030 31303030 31303030 31303030 31303030 31303030");
  EXPECT_EQ(plc.Serve(login), Hex("cd55 0010 0081 0002 00000000 00000020 00000000"
                                  "22848000 00000001  23848000 12345601"
                                  "82018c00  2002 0000  21848000 11000001"));
  login.back() ^= 1;
  EXPECT_EQ(plc.Serve(login),
            Hex("cd55 0010 0081 0002 00000000 00000008 00000000  82018400  2002 0001"));
  EXPECT_THAT(plc.complaints(), IsEmpty());
}

TEST(V3Controller, BrowsesInPagesAndDescribesTypes) {
  Controller plc(Plant(), {.children_per_reply = 1});
  EXPECT_EQ(Ask(plc, kBrowse, "39848000 00100000  32848000 00000000  3006 0200 4100 0000"),
            Hex("311a 0200 08000000 03000000 04000000 6e000000 00100000 00002000  1402 1b00"));
  EXPECT_EQ(Ask(plc, kDescribeType, "33888000 00100000 01002000"),
            Hex("3702 0000  b401b400  35848000 1a000000  36a88000 0c000000 00000000 02002000"
                "0100 ffffffff 01000000 00000000 00000000 00000000 00000000 0000"));
  EXPECT_THAT(plc.complaints(), IsEmpty());
}

TEST(V3Controller, ServesAListUntilTheProjectChanges) {
  Controller plc(Plant());
  plc.Set<int16_t>("A.p[0].x", 0x0102);
  EXPECT_EQ(plc.GetBytes("A.p"), Hex("00000000 00000201 00000000"));
  EXPECT_EQ(Ask(plc, kDefineList,
                "13848000 04000000  18848000 01000000  190e 0900 612e705b305d2e58 00 000000"),
            Hex("10848000 01000033  13848000 04000000"
                "1b8c8000 01000000 02000000 00010000  1402 0000"));
  const char* const handle = "10848000 01000033";
  EXPECT_EQ(Ask(plc, kReadList, handle),
            Hex("1f848000 00010000  1d888000 00000000 02010000  1402 0000"));
  EXPECT_EQ(Ask(plc, kReadList, handle), Hex("1402 0000"));
  EXPECT_EQ(
      Ask(plc, kWriteValues, "13848000 00000000  10848000 01000033  1e888000 02000000 07000000"),
      Hex("2002 0000  1402 0000"));
  EXPECT_EQ(plc.Get<int16_t>("A.p[0].x"), 7);
  plc.ChangeProject(Plant());
  EXPECT_EQ(Ask(plc, kReadList, handle), Hex("1402 1400"));
  EXPECT_EQ(plc.requests(kReadList), 3);
  EXPECT_THAT(plc.complaints(), IsEmpty());
}

TEST(V3Controller, WidensTheLengthOfALongTag) {
  Controller plc;
  const std::string name(200, 'n');
  plc.PutFile(name, {});
  Octets expected = Hex("8d01f401  9001e801  0e ca81808000");
  Packer(expected).Fill(name.size(), 'n').Fill(2);
  Packer(expected).Raw(Hex("0f948000 00000000 00000000 00000000 00000000 01000000"));
  Packer(expected).Raw(Hex("90018400  0802 0000"));
  EXPECT_EQ(Ask(plc, kListDirectory, ""), expected);
}

TEST(V3Controller, ComplainsOfMalformedRequests) {
  const struct {
    Service service;
    const char* tags;
    const char* complaint;
  } cases[] = {
      {kReadList, "", "0x10 is not where it belongs"},
      {kReadList, "1006 01000033 0000", "misaligned"},
      {kReadList, "10888000 01000033", "beyond the end"},
      {kReadList, "10848000 01000033", "never given out"},
      {kRootNodes, "10848000 01000033", "not expected"},
      {kDefineList, "13848000 00000000  18848000 02000000  1906 0400 412e6e00", "count"},
  };
  for (const auto& [service, tags, complaint] : cases) {
    Controller plc(Plant());
    EXPECT_EQ(Ask(plc, service, tags), Hex("1402 0200"));
    EXPECT_THAT(plc.complaints(), ElementsAre(HasSubstr(complaint)));
  }
}

}  // namespace
}  // namespace obrinda::peers::v3
