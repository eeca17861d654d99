#include "tests/plc/devices/v3/fixture.h"

namespace obrinda::test {
namespace {

using stand_in::ArrayOf;
using stand_in::Scalar;
using stand_in::StructOf;

// A motor takes 6 bytes: 1 for the BOOL, 4 for the two INTs of rpm and 1 of padding. The lower
// bound -1 makes motors[0] the second element, so index and position differ. The mixed case of
// "App.Main" and "App.a" tests the sort order.
stand_in::Project NestedProject() {
  const auto word = Scalar(stand_in::kInt);
  const auto motor = StructOf({{"on", Scalar(stand_in::kBool), stand_in::kReadOnly},
                               {"limit", StructOf({{"rpm", ArrayOf(word, {{0, 1}})}})}});
  return {.variables = {{"App.Main.motors", ArrayOf(motor, {{-1, 0}})},
                        {"App.Main.Grid", ArrayOf(word, {{0, 1}, {1, 2}})},
                        {"App.a.rows", ArrayOf(ArrayOf(word, {{0, 1}}), {{1, 1}, {2, 2}, {3, 3}})},
                        {"Aux.text", stand_in::StringOf(10), stand_in::kWriteOnly}}};
}

// One root "A" with one child "v" of the given class and of type node 5.
constexpr char kRoot[] = "30 06 0200 4100 0000";
// The length 1a is 26 bytes: the 18 of a plain leaf, as in BrowseBytes, and 8 more for the type
// reference.
constexpr char kArrayLeaf[] = "31 1a 0200 1a000000 03000000 04000000 7600 0000 01000000 05000000";
constexpr char kStructLeaf[] = "31 1a 0200 1c000000 03000000 04000000 7600 0000 01000000 05000000";
constexpr char kIntType[] = "b401 9400 35 848000 07000000 36 888000 02000000 00000000";

// The lengths b4 and a8 are fixed, so the shape must fill exactly 26 bytes: a count of two bytes
// and three pairs of four-byte bounds, with unused pairs given as zeros. A length holds 7 bits to
// a byte, so a8 80 00 is 40: 12 before the shape, 26 for it and 2 after.
std::string ArrayType(const char* element_node, const std::string& shape) {
  return Format("b401 b400 35 848000 1a000000 36 a88000 04000000 00000000 %s %s 0000", element_node,
                shape.c_str());
}

class V3Symbols : public V3Test {
 protected:
  // Keeps the order of the list, so a comparison checks the sorting too. The type is printed in
  // hex.
  std::vector<std::string> Listed() {
    std::vector<std::string> lines;
    for (const SymbolListEntry& symbol : Symbols()) {
      lines.push_back(Format("%s: %s, %X, %u, %s", symbol.name, symbol.type_name, symbol.type,
                             symbol.size, symbol.access));
    }
    return lines;
  }

  // The script must be used up: a load that failed before the last reply would otherwise pass for
  // one that refused it. DeleteSymbols lets the next case begin without symbols.
  void ExpectFailedLoad(std::initializer_list<std::string_view> replies) {
    Script(replies);
    EXPECT_EQ(device_->LoadSymbols(), kDeviceFailed);
    EXPECT_THAT(device_->script, IsEmpty());
    device_->DeleteSymbols();
  }
};

TEST_F(V3Symbols, BrowseBytes) {
  Open({}, {}, {kByAddress});
  // The 09 of the first reply comes back in both browse requests under tag 39. The second reply
  // has one child and the result 1b, so the device asks again, now from child 1. The third has no
  // child, and the browse ends.
  Script({"30 06 0400 41707000  38 948000 09000000 000102030405060708090a0b0c0d0e0f",
          "31 12 0200 07000000 01000000 02000000 7800 0000  14 848000 1b000000",
          "1f 848000 44332211"});
  ASSERT_EQ(device_->LoadSymbols(), kDeviceOk);
  EXPECT_THAT(Listed(), ElementsAre("App.x: INT, 4, 2, r"));
  EXPECT_THAT(device_->scripted_requests,
              ElementsAre(Hex("55cd 1000 0900 0700 00000000 00000000 00000000"),
                          Hex("55cd 1000 0900 0800 00000000 20000000 00000000  40 848000 01000000"
                              "39 848000 09000000  32 848000 00000000  30 06 0400 41707000"),
                          Hex("55cd 1000 0900 0800 00000000 20000000 00000000  40 848000 01000000"
                              "39 848000 09000000  32 848000 01000000  30 06 0400 41707000")));
  // Without a type reference the leaf has the interface 0, for which there is no area.
  EXPECT_EQ(Define({"App.x"}), nullptr);
  EXPECT_EQ(plc_->requests(), 0);
}

TEST_F(V3Symbols, ExpandsAndSorts) {
  for (const std::endian order : kBothOrders) {
    // With one child to a reply, each further sibling takes a continued browse. The expected order
    // ignores case, as "App.a" stands before "App.Main", and puts "limit" before "on" although the
    // structure declares them the other way round.
    Open(NestedProject(), {.order = order, .children_per_reply = 1});
    EXPECT_EQ(Listed(), (std::vector<std::string>{
                            "App.a.rows: ARRAY [1..1, 2..2, 3..3] OF ARRAY, 30003, 4, b",
                            "App.a.rows[1,2,3]: ARRAY [0..1] OF INT, 20004, 4, b",
                            "App.Main.Grid: ARRAY [0..1, 1..2] OF INT, 20004, 8, b",
                            "App.Main.Grid[0,1]: INT, 4, 2, b",
                            "App.Main.Grid[0,2]: INT, 4, 2, b",
                            "App.Main.Grid[1,1]: INT, 4, 2, b",
                            "App.Main.Grid[1,2]: INT, 4, 2, b",
                            "App.Main.motors: ARRAY [-1..0] OF DATA, 30003, 12, b",
                            "App.Main.motors[-1]: DATA, 10003, 6, b",
                            "App.Main.motors[-1].limit: DATA, 10003, 4, b",
                            "App.Main.motors[-1].limit.rpm: ARRAY [0..1] OF INT, 20004, 4, b",
                            "App.Main.motors[-1].limit.rpm[0]: INT, 4, 2, b",
                            "App.Main.motors[-1].limit.rpm[1]: INT, 4, 2, b",
                            "App.Main.motors[-1].on: BOOL, 0, 1, r",
                            "App.Main.motors[0]: DATA, 10003, 6, b",
                            "App.Main.motors[0].limit: DATA, 10003, 4, b",
                            "App.Main.motors[0].limit.rpm: ARRAY [0..1] OF INT, 20004, 4, b",
                            "App.Main.motors[0].limit.rpm[0]: INT, 4, 2, b",
                            "App.Main.motors[0].limit.rpm[1]: INT, 4, 2, b",
                            "App.Main.motors[0].on: BOOL, 0, 1, r",
                            "Aux.text: STRING, D, 11, w"}));
    EXPECT_EQ(plc_->requests(stand_in::kDescribeType), 8) << "once for each type";
    // The search ignores case and gives a pointer into the list itself. "App.Main" is only a
    // branch, so it is not found.
    EXPECT_EQ(device_->FindSymbol("APP.main.grid[1,1]"), &Symbols()[5]);
    EXPECT_EQ(device_->FindSymbol("App.Main"), nullptr);
  }
}

TEST_F(V3Symbols, CanLeaveSimpleArraysWhole) {
  // Only arrays of simple elements stay whole. The motors are structures and are still expanded,
  // so rpm is found but the cells of Grid are not.
  Open(NestedProject(), {}, {{0, "DontExpandSimpleTypeArrays", 1}});
  EXPECT_EQ(Symbols().size(), 12U);
  EXPECT_NE(device_->FindSymbol("App.Main.motors[0].limit.rpm"), nullptr);
  EXPECT_EQ(device_->FindSymbol("App.Main.Grid[0,1]"), nullptr);
}

TEST_F(V3Symbols, ElementsAndMembersAreReachedByAddress) {
  for (const std::endian order : kBothOrders) {
    Open(NestedProject(), {.order = order}, {kByAddress});
    ASSERT_EQ(device_->LoadSymbols(), kDeviceOk);
    // Each address is worked out from bounds and sizes: motors[0] lies 6 bytes into its array, and
    // Grid[1,1] is cell 2 counted from 0, thus 4 bytes in.
    const auto list = Define({"app.main.motors[0].limit.rpm[1]", "Aux.text", "App.Main.Grid[1,1]"});
    ASSERT_NE(list, nullptr);
    const auto rpm = peers::Pack<int16_t>(1500, order);
    const auto cell = peers::Pack<int16_t>(-2, order);
    // Ten characters and the terminator fill the 11 bytes of the text. It is write-only, so the
    // result is looked up on the controller.
    const void* values[] = {rpm.data(), "0123456789", cell.data()};
    ASSERT_EQ(device_->WriteVarList(list.get(), values), kDeviceOk);
    EXPECT_EQ(plc_->Get<int16_t>("App.Main.motors[0].limit.rpm[1]"), 1500);
    EXPECT_EQ(plc_->GetText("Aux.text"), "0123456789");
    EXPECT_EQ(plc_->Get<int16_t>("App.Main.Grid[1,1]"), -2);
    // One unknown name fails the whole list, even beside a good one.
    EXPECT_EQ(Define({"App.Main.missing", "Aux.text"}), nullptr);
  }
}

TEST_F(V3Symbols, AListThatWasHandedOutSurvivesAFurtherLoad) {
  Open(stand_in::NumberedProject(3));
  const auto first = Symbols();
  ASSERT_EQ(device_->LoadSymbols(), kDeviceOk);
  // The name is read through the earlier list after the second load, so that load must not free
  // it.
  EXPECT_STREQ(first[2].name, "App.Main.v2");
  EXPECT_EQ(Symbols().size(), 3U);
  device_->DeleteSymbols();
  plc_->ChangeProject(stand_in::NumberedProject(5));
  EXPECT_EQ(Symbols().size(), 5U);
}

TEST_F(V3Symbols, ABrokenBrowseYieldsNoSymbolsAtAll) {
  Open(stand_in::NumberedProject(10), {.children_per_reply = 3});
  uint32_t count = 0;
  const auto get = [&] { return device_->GetSymbols(nullptr, &count); };
  for (const Fault fault : kBrokenReplies) {
    EXPECT_EQ(With({fault, stand_in::kRootNodes}, get), kDeviceNoSymbols);
    // By the fourth browse some variables have already arrived, and these must not be handed out
    // as a complete list.
    EXPECT_EQ(With({fault, stand_in::kBrowse, 4}, get), kDeviceNoSymbols);
  }
  EXPECT_EQ(With({.fault = Fault::kRefuse, .result = 25}, get), kDeviceNoSymbols);
  EXPECT_TRUE(InLog("<-LoadSymbols() (Result = 25)"));
  // A failed load is not remembered: the next call loads all ten.
  EXPECT_EQ(Symbols().size(), 10U);
}

TEST_F(V3Symbols, ATypeThatIsNotDescribedStaysWhole) {
  const auto pair = ArrayOf(Scalar(stand_in::kInt), {{0, 1}});
  for (const Fault fault : {Fault::kRefuse, Fault::kWrongKind, Fault::kSilence}) {
    Open({.variables = {{"A.x", pair}, {"A.y", pair}}});
    EXPECT_THAT(With({fault, stand_in::kDescribeType}, [&] { return Listed(); }),
                ElementsAre("A.x: ARRAY, 30003, 4, b", "A.y: ARRAY, 30003, 4, b"));
    // Both variables share one type, so a failed description must be remembered as well as a good
    // one, or this would be 2.
    EXPECT_EQ(plc_->requests(stand_in::kDescribeType), 1);
  }
}

TEST_F(V3Symbols, AControllerThatIsGoneIsNotAskedForEveryType) {
  stand_in::Project project;
  for (int i = 0; i < 20; ++i) {
    // The bounds i..i differ for each variable, which makes twenty types to ask for.
    project.variables.push_back({Format("A.v%d", i), ArrayOf(Scalar(stand_in::kInt), {{i, i}})});
  }
  Open(project);
  EXPECT_EQ(With({Fault::kSilence, stand_in::kDescribeType, 1, peers::kAlways},
                 [&] { return device_->LoadSymbols(); }),
            kDeviceFailed);
  // One silent reply only leaves a type whole, but after three in a row the load gives up, instead
  // of waiting out a timeout for all twenty.
  EXPECT_EQ(plc_->requests(stand_in::kDescribeType), 3);
  EXPECT_EQ(Symbols().size(), 40U);
}

TEST_F(V3Symbols, ArrayBoundsAtTheEndsOfTheirRange) {
  Open({});
  const std::string unused(32, '0');
  // The bounds are 2147483646 and 2147483647, so the array has two elements. A loop that steps an
  // int32_t past the upper bound would overflow here.
  Script({kRoot, kArrayLeaf, ArrayType("06000000", "0100 feffff7f ffffff7f" + unused), kIntType});
  ASSERT_EQ(Symbols().size(), 3U);
  EXPECT_STREQ(Symbols()[2].name, "A.v[2147483647]");

  // The first shape runs from 1 down to -2147483648, the second claims four dimensions where three
  // fit. Either way the load succeeds and lists the array alone.
  for (const std::string& empty :
       {"0100 01000000 00000080" + unused, "0400" + unused + "0000000000000000"}) {
    device_->DeleteSymbols();
    Script({kRoot, kArrayLeaf, ArrayType("06000000", empty), kIntType});
    EXPECT_EQ(Symbols().size(), 1U);
  }
}

TEST_F(V3Symbols, RefusesTreesWithoutEndOrSense) {
  Open({});
  ExpectFailedLoad({""});
  // The name claims 9 bytes, but only 4 are left in the field.
  ExpectFailedLoad({"30 06 0900 4100 0000"});
  // The result 1b asks for another request, yet no child came, so the same request would repeat
  // without end.
  ExpectFailedLoad({kRoot, "14 848000 1b000000"});
  ExpectFailedLoad({kRoot, "31 12 0900 07000000 01000000 02000000 7800 0000"});

  // Three dimensions of 2^32 elements make 2^96, more than a 64-bit product can hold.
  const char* widest = "0300 00000080 ffffff7f 00000080 ffffff7f 00000080 ffffff7f";
  ExpectFailedLoad({kRoot, kArrayLeaf, ArrayType("06000000", widest), kIntType});
  // One element, 0..0, whose type is node 5 again: the array contains itself.
  const std::string single = "0100" + std::string(48, '0');
  ExpectFailedLoad({kRoot, kArrayLeaf, ArrayType("05000000", single)});

  const std::string structure = "35 848000 1c000000 36 8c8000 00000000 04000000";
  // The structure's only member is of type node 5, which is the structure itself. The next case
  // claims ffffffff members and brings none.
  ExpectFailedLoad({kRoot, kStructLeaf, "b401 b400" + structure + "01000000" + kStructLeaf});
  ExpectFailedLoad({kRoot, kStructLeaf, "b401 9800" + structure + "ffffffff"});

  // Every branch has a branch.
  Script({kRoot});
  // Each level adds ".A", so four levels already make the 7 characters of "A.A.A.A". The name
  // reaches its limit well before the replies run out, and the replies left over show that the
  // limit ended the load.
  device_->script.resize(v3::SymbolTable::kMaxNameLength, Hex(kRoot));
  EXPECT_EQ(device_->LoadSymbols(), kDeviceFailed);
  EXPECT_FALSE(device_->script.empty());
}

}  // namespace
}  // namespace obrinda::test
