// The symbol file, direct addresses and the variable requests, as pure functions of bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "arti/symbolic/direct_address.h"
#include "arti/symbolic/sdb_file.h"
#include "arti/symbolic/var_messages.h"
#include "tests/harness/files.h"
#include "tests/peers/v2/symbol_file.h"

namespace obrinda::symbolic {
namespace {

namespace v2 = peers::v2;
using test::Hex;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The offsets on the right are those that the tests spoil.
ByteVector SmallFile() {
  return Hex(
      "01000000 10000000 01000000 44332211"                               //   0 header
      "02000000 82000000 00000000 03000000"                               //  16 three types
      "04000000 16000000 06000000 02000000 0400 494e5400"                 //  32 INT
      "04000000 24000000 09000000 08000000 0200 4100"                     //  54 A, an array
      "00000000 01000000 ffffffff 02000000"                               //  74 of INT, -1..2
      "04000000 34000000 0b000000 08000000 0200 5300 01000000"            //  90 S, a structure
      "05000000 1c000000 01000000 00000000 6200 0000 00000000 0200 6d00"  // 114 of one A
      "03000000 48000000 00000000 02000000"                               // 142 two variables
      "05000000 00000000 01000000 00000000 7200 0300 10000000 0200 6100"  // 158 a
      "05000000 1c000000 02000000 00000000 6200 0400 00010000 0200 7300");
}

TEST(SymbolFile, ReadsALiteralImage) {
  const auto file = ParseSymbolFile(SmallFile(), Seal::kVerify);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->project_id, 0x11223344U);
  ASSERT_EQ(file->symbols.size(), 2U);
  const auto describe = [&](size_t index) {
    const SymbolListEntry& s = file->symbols[index];
    return std::tuple(std::string(s.name), s.type, std::string(s.type_name), s.area, s.offset,
                      s.size, s.access[0], s.swap_unit);
  };
  EXPECT_THAT(describe(0), testing::FieldsAre("a", 1, "A", 3, 0x10, 8, 'r', 2));
  EXPECT_THAT(describe(1), testing::FieldsAre("s", 2, "DATA", 4, 0x100, 8, 'b', 0));

  ASSERT_EQ(file->types.size(), 3U);
  EXPECT_EQ(file->types[0].details, nullptr);
  const auto* array = static_cast<const SymArrayDetails*>(file->types[1].details);
  ASSERT_EQ(array->dimension_count, 1U);
  EXPECT_THAT(array->bounds[0], testing::FieldsAre(-1, 2));
  const auto* structure = static_cast<const SymStructDetails*>(file->types[2].details);
  ASSERT_EQ(structure->member_count, 1U);
  EXPECT_THAT(structure->members[0], testing::FieldsAre(testing::StrEq("m"), 1));
}

TEST(SymbolFile, RefusesWhatMakesNoSense) {
  const struct {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> words;
  } cases[] = {
      {"format", {{0, 2}}},
      {"header inside itself", {{4, 8}}},
      {"header beyond the end", {{4, 0x1000}}},
      {"revision", {{8, 2}}},
      {"foreign section of no size", {{16, 9}, {20, 0}}},
      {"type count", {{28, 0xFFFFFFFF}}},
      {"type of no size", {{36, 0}}},
      {"foreign type of no size", {{32, 9}, {36, 0}}},
      {"element type outside the list", {{74, 3}}},
      {"array of itself", {{74, 1}}},
      {"dimension count", {{78, 0x20000000}}},
      {"member count", {{110, 0x7FFFFFFF}}},
      {"member type outside the list", {{122, 3}}},
      {"variable count", {{154, 0x10000000}}},
      {"foreign variable of no size", {{158, 7}}},
      {"variable type outside the list", {{166, 3}}},
  };
  for (const auto& spoiled : cases) {
    ByteVector image = SmallFile();
    for (const auto& [at, word] : spoiled.words) Store(&image[at], word);
    EXPECT_FALSE(ParseSymbolFile(image, Seal::kIgnore)) << spoiled.what;
  }

  const ByteVector whole = SmallFile();
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(ParseSymbolFile(ByteVector(whole.data(), whole.data() + size), Seal::kIgnore));
  }
}

TEST(SymbolFile, TheSealCountsOnlyWhenItIsWhole) {
  const auto parses = [](ByteView image, Seal seal = Seal::kVerify) {
    return ParseSymbolFile(image, seal).has_value();
  };
  ByteVector image = v2::WriteSymbolFile(v2::NumberedProject(3));
  EXPECT_TRUE(parses(image));
  image[image.size() - 2] ^= 1;
  EXPECT_FALSE(parses(image));
  EXPECT_TRUE(parses(image, Seal::kIgnore));

  ByteVector without_size = image;
  Store<uint32_t>(&without_size[20], 0);
  EXPECT_TRUE(parses(without_size));
  Store<uint32_t>(&image[16], 0);
  EXPECT_TRUE(parses(image));
  image.push_back(0);
  EXPECT_FALSE(parses(image));
}

TEST(SymbolFile, PassesOverWhatItDoesNotKnow) {
  const auto cell = v2::StructOf("CELL", {{"x", v2::Scalar(v2::kInt)}});
  const auto row = v2::ArrayOf(v2::Scalar(v2::kReal), {{0, 3}});
  const v2::Project project{.variables = {{"grid", v2::ArrayOf(row, {{0, 1}})},
                                          {"cells", v2::ArrayOf(cell, {{1, 2}})},
                                          {"text", v2::StringOf(7)}}};
  const auto file = ParseSymbolFile(
      v2::WriteSymbolFile(project,
                          {.header_size = 40, .foreign_sections = true, .foreign_records = true}),
      Seal::kVerify);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->symbols.size(), 4U);
  EXPECT_EQ(file->types[0].type_class, TYPE_NONE);
  EXPECT_STREQ(file->symbols[0].name, "");
  EXPECT_STREQ(file->symbols[0].type_name, "NONE");
  EXPECT_STREQ(file->symbols[0].access, "n");
  EXPECT_STREQ(file->symbols[1].type_name, "DATA");
  EXPECT_EQ(file->symbols[1].swap_unit, 4);
  EXPECT_STREQ(file->symbols[2].type_name, "DATA");
  EXPECT_EQ(file->symbols[2].swap_unit, 0);
  EXPECT_EQ(file->symbols[3].swap_unit, 0);
}

TEST(DirectAddress, Forms) {
  const auto parse = [](const char* text) {
    const DirectAddress address = ParseDirectAddress(text).value();
    return std::vector<uint32_t>{address.area, address.offset, address.size};
  };
  EXPECT_THAT(parse("%IW3"), ElementsAre(1, 6, 2));
  EXPECT_THAT(parse("%MB7"), ElementsAre(0, 7, 1));
  EXPECT_THAT(parse("%QD5"), ElementsAre(2, 20, 4));
  EXPECT_THAT(parse("%QX2.15"), ElementsAre(2, 47, 0));
  EXPECT_THAT(parse("%M1.3"), ElementsAre(0, 19, 0));
  for (const char* text : {"", "%", "%M", "%MW", "MW1", "%AW1", "%MX1.16", "%IB4.1", "%I5", "%MX1.",
                           "%MW-1", "%MW1 ", "%MD1073741824", "%MB4294967296"}) {
    EXPECT_FALSE(ParseDirectAddress(text)) << text;
  }
}

Variable Data(uint32_t size, uint8_t swap_unit = 0) {
  return {.area = 3, .swap_unit = swap_unit, .offset = 0x100, .size = size};
}

// The lengths in each request's address records.
template <typename Kind>
std::vector<std::vector<uint32_t>> Cuts(std::vector<Variable> variables, uint32_t buffer_size) {
  Kind blocks;
  EXPECT_EQ(blocks.Build(std::move(variables), {.buffer_size = buffer_size}, false), 0);
  std::vector<std::vector<uint32_t>> cuts(blocks.count());
  for (size_t i = 0; i < cuts.size(); ++i) {
    const ByteView request = blocks.request(i);
    EXPECT_LE(request.size(), buffer_size);
    for (size_t at = 6; at + 4 < request.size(); at += 10) {
      cuts[i].push_back(Load<uint32_t>(&request[at + 6]));
      if (std::is_same_v<Kind, WriteBlocks>) at += ByteCount(cuts[i].back());
    }
  }
  return cuts;
}

TEST(VarMessages, AreCutToTheBuffer) {
  using Lengths = std::vector<std::vector<uint32_t>>;
  EXPECT_EQ(Cuts<ReadBlocks>({Data(40), Data(48)}, 100), (Lengths{{40, 48}}));
  EXPECT_EQ(Cuts<ReadBlocks>({Data(40), Data(49)}, 100), (Lengths{{40}, {49}}));
  EXPECT_EQ(Cuts<ReadBlocks>({Data(0), Data(0), Data(0)}, 30), (Lengths{{0, 0}, {0}}));
  EXPECT_EQ(Cuts<ReadBlocks>({Data(300, 4), Data(2)}, 128), (Lengths{{116}, {116}, {68, 2}}));
  EXPECT_EQ(Cuts<ReadBlocks>({Data(100), Data(120, 8)}, 128), (Lengths{{100, 16}, {104}}));
  EXPECT_EQ(Cuts<ReadBlocks>({Data(112), Data(120, 8)}, 128), (Lengths{{112}, {112}, {8}}));
  EXPECT_EQ(Cuts<WriteBlocks>({Data(30), Data(40)}, 100), (Lengths{{30, 40}}));
  EXPECT_EQ(Cuts<WriteBlocks>({Data(30), Data(41)}, 100), (Lengths{{30}, {41}}));
  EXPECT_EQ(Cuts<WriteBlocks>({Data(0), Data(200, 4)}, 100), (Lengths{{0, 68}, {80}, {52}}));
}

TEST(VarMessages, DefinitionsThatFail) {
  const struct {
    std::vector<Variable> variables;
    uint32_t buffer_size;
    bool single_message;
    int32_t read, write;
  } cases[] = {
      {{Data(50), Data(50)}, 100, true, -507, -510},
      {{Data(90)}, 100, true, -507, -508},
      {{Data(1)}, 19, false, -507, -508},
      {{Data(1)}, 0, false, -507, -508},
      {{Data(64, 16)}, 24, false, -507, -508},
      {{Data(0xFFFFFFFF)}, 5000, false, -302, -302},
  };
  for (const auto& row : cases) {
    const BlockFormat format{.buffer_size = row.buffer_size};
    EXPECT_EQ(ReadBlocks().Build(row.variables, format, row.single_message), row.read);
    EXPECT_EQ(WriteBlocks().Build(row.variables, format, row.single_message), row.write);
  }
}

TEST(VarMessages, UnpackALiteralReply) {
  ReadBlocks blocks;
  ASSERT_EQ(blocks.Build({Data(4, 2), Data(0), Data(2)}, {100, ByteOrder::kBig}, false), 0);
  VarValues values;
  ASSERT_TRUE(values.Allocate(std::vector<uint32_t>{4, 1, 2}));

  ASSERT_EQ(blocks.Unpack(0, Hex("0000 00000102 01 aabbccdd 00 01 ff 4142"), values), 0);
  EXPECT_THAT(values.data(0), ElementsAreArray(Hex("bbaaddcc")));
  EXPECT_EQ(+values[0].word, 0x102U);
  EXPECT_THAT(values.data(2), ElementsAre('A', 'B'));
  EXPECT_THAT((std::array{values[0].valid, values[1].valid, values[2].valid}),
              ElementsAre(1, 0, 1));

  EXPECT_EQ(blocks.Unpack(0, Hex("0000 00000102 01 aabbccdd 00 01 ff 41"), values), 0);
  EXPECT_THAT((std::array{values[0].valid, values[1].valid, values[2].valid}),
              ElementsAre(0, 0, 0));
  EXPECT_EQ(blocks.Unpack(0, Hex("0048"), values), -513);
  EXPECT_EQ(blocks.Unpack(0, Hex("4800"), values), -518);

  ReadBlocks odd;
  ASSERT_EQ(odd.Build({Data(4, 3)}, {100, ByteOrder::kBig}, false), 0);
  EXPECT_EQ(odd.Unpack(0, Hex("0000 00000000 01 aabbccdd"), values), -511);
}

}  // namespace
}  // namespace obrinda::symbolic
