#include "tests/plc/devices/v3/fixture.h"

namespace obrinda::test {
namespace {

constexpr char kPrefix[] = "App.Main.v";

class V3Variables : public V3Test {
 protected:
  // A list of all the variables of a new controller; variable i holds 100 + i.
  void OpenList(int count, stand_in::Options options = {}, bool detect_changes = false) {
    Open(stand_in::NumberedProject(count), std::move(options));
    names_.emplace(kPrefix, count);
    // Needs the controller that Open has just made. The values start at 100, so none can be
    // mistaken for the -1 of Values().
    for (int i = 0; i < count; ++i) plc_->Set<int32_t>(names_->texts[i], 100 + i);
    list_ = Define(names_->pointers, detect_changes);
    ASSERT_NE(list_, nullptr);
  }

  DeviceResult Read(bool changes_only = false) {
    return device_->SendVarList(list_.get(), nullptr, nullptr, nullptr, changes_only);
  }

  // -1 for an invalid value.
  std::vector<int32_t> Values(ByteOrder order = ByteOrder::kLittle) {
    VarValue** values = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(device_->GetVarListValues(list_.get(), &values, &count), kDeviceOk);
    std::vector<int32_t> numbers;
    for (const VarValue* value : std::span(values, count)) {
      numbers.push_back(value->valid != 0 ? Load<int32_t>(value->data, order) : -1);
    }
    return numbers;
  }

  // The indexes count through the whole list, not within a part. They are copied, so the result
  // does not depend on the device's own array.
  std::vector<uint32_t> Changes() {
    VarValue** values = nullptr;
    uint32_t count = 0;
    const uint32_t* changed = nullptr;
    uint32_t changed_count = 0;
    EXPECT_EQ(device_->GetVarListChanges(list_.get(), &values, &count, &changed, &changed_count),
              kDeviceOk);
    return {changed, changed + changed_count};
  }

  // Gives variable i the value first + i.
  DeviceResult Write(bool by_name, int32_t first) {
    // Has its full size from the start: values keeps pointers into it, which growth would leave
    // dangling.
    std::vector<std::array<uint8_t, 4>> packed(names_->texts.size());
    std::vector<const void*> values;
    for (auto& bytes : packed) {
      bytes = peers::Pack<int32_t>(first++, plc_->options().order);
      values.push_back(bytes.data());
    }
    return by_name ? device_->WriteVars(names_->pointers.data(), values.size(), values.data())
                   : device_->WriteVarList(list_.get(), values.data());
  }

  std::vector<int32_t> OnController() const {
    std::vector<int32_t> numbers;
    for (const std::string& name : names_->texts) numbers.push_back(plc_->Get<int32_t>(name));
    return numbers;
  }

  std::optional<Names> names_;
  // As a member of the derived class it is destroyed before the members of V3Test, among them the
  // device.
  std::unique_ptr<DeviceVarList> list_;
};

std::vector<int32_t> Counting(int32_t first, int count) {
  std::vector<int32_t> numbers(count);
  for (int32_t& number : numbers) number = first++;
  return numbers;
}

TEST_F(V3Variables, DefinitionReadAndWriteBytes) {
  Open({});
  // The four replies serve the define, read, write and delete in turn. The first gives the list
  // the number 2a, which the later requests carry under tag 10, and its one variable a size of 4
  // bytes.
  Script({"10 848000 2a000000  1b 8c8000 08000000 04000000 07000000  14 848000 00000000",
          "1d 888000 00000000 78563412", "14 848000 00000000", "14 848000 00000000"});
  list_ = Define({"A.xy"}, true);
  ASSERT_NE(list_, nullptr);
  ASSERT_EQ(Read(), kDeviceOk);
  EXPECT_THAT(Values(), ElementsAre(0x12345678));
  const void* values[] = {"\x01\x02\x03\x04"};
  EXPECT_EQ(device_->WriteVarList(list_.get(), values), kDeviceOk);
  EXPECT_EQ(device_->DeleteVarList(list_.get()), kDeviceOk);
  EXPECT_THAT(
      device_->scripted_requests,
      ElementsAre(Hex("55cd 1000 0900 0100 00000000 1c000000 00000000  13 848000 04000000"
                      "18 848000 01000000  19 0a 0500 412e787900 000000"),
                  Hex("55cd 1000 0900 0300 00000000 10000000 00000000  13 848000 00000000"
                      "10 848000 2a000000"),
                  Hex("55cd 1000 0900 0400 00000000 1c000000 00000000  13 848000 00000000"
                      "10 848000 2a000000  1e 888000 04000000 01020304"),
                  Hex("55cd 1000 0900 0200 00000000 08000000 00000000  10 848000 2a000000")));
  // The object outlives the deletion, but its list is gone from the controller, so each further
  // use must fail.
  EXPECT_EQ(Read(), kDeviceFailed);
  EXPECT_EQ(device_->WriteVarList(list_.get(), values), kDeviceFailed);
}

TEST_F(V3Variables, WriteByNameBytesOnABigEndianController) {
  Open({.variables = {{"A.xy", stand_in::Scalar(stand_in::kInt)}}}, {.order = std::endian::big});
  // WriteVars is given no sizes. The symbol list says that A.xy is an INT, hence the 2 bytes in
  // the request.
  Symbols();
  const char* names[] = {"A.xy"};
  const void* values[] = {"\x01\x02"};
  EXPECT_EQ(device_->WriteVars(names, 1, values), kDeviceOk);
  // Numbers turn round with the controller's order, but the lengths 848000 and 888000 do not, nor
  // do the caller's value bytes 01 02. Zeros fill the name and the value up to a multiple of four.
  EXPECT_EQ(plc_->last_request(stand_in::kWriteValues),
            Hex("cd55 0010 0009 0004 00000000 00000020 00000000  13 848000 00000000"
                "21 888000 412e787900 000000  1e 888000 00000002 0102 0000"));
}

class V3LongList : public V3Variables,
                   public ::testing::WithParamInterface<std::tuple<std::endian, bool>> {};

TEST_P(V3LongList, FiveThousandVariablesInASmallBuffer) {
  constexpr int kCount = 5000;
  const auto [order, by_address] = GetParam();
  Open(stand_in::NumberedProject(kCount), {.order = order},
       {{0, "ClientAddressResolution", by_address}});
  ASSERT_EQ(Symbols().size(), size_t{kCount});
  names_.emplace(kPrefix, kCount);
  list_ = Define(names_->pointers);
  ASSERT_NE(list_, nullptr);
  // So the loops below cross several parts, not just one.
  EXPECT_GT(plc_->held().lists, 5U);

  for (const bool by_name : {false, true}) {
    // The ranges 1 to 5000 and 70000 to 74999 do not meet, so values left by the first round
    // cannot pass for those of the second. 70000 also needs more than 16 bits.
    const int32_t first = by_name ? 70000 : 1;
    ASSERT_EQ(Write(by_name, first), kDeviceOk);
    EXPECT_EQ(OnController(), Counting(first, kCount));
    ASSERT_EQ(Read(), kDeviceOk);
    EXPECT_EQ(Values(order == std::endian::big ? ByteOrder::kBig : ByteOrder::kLittle),
              Counting(first, kCount));
  }
  EXPECT_EQ(device_->DeleteVarList(list_.get()), kDeviceOk);
  // Deleting the list must release each of its parts.
  EXPECT_EQ(plc_->held(), stand_in::Held());
}

INSTANTIATE_TEST_SUITE_P(OrdersAndAddressing, V3LongList,
                         ::testing::Combine(::testing::ValuesIn(kBothOrders), ::testing::Bool()));

TEST_F(V3Variables, ReportsChangesAcrossThePartsThatTheControllerCut) {
  // Seven variables at three to a part make parts of 3, 3 and 1.
  OpenList(7, {.variables_per_list = 3}, true);
  EXPECT_EQ(plc_->held().lists, 3U);
  ASSERT_EQ(Read(true), kDeviceOk);
  // The first read takes up the initial values; only the second can show that nothing has changed.
  ASSERT_EQ(Read(true), kDeviceOk);
  EXPECT_THAT(Changes(), IsEmpty());

  // One variable from each part: 4 is the second variable of the second part, so a missing offset
  // would report it as 1.
  for (const int i : {0, 4, 6}) plc_->Set<int32_t>(names_->texts[i], i);
  ASSERT_EQ(Read(true), kDeviceOk);
  EXPECT_THAT(Changes(), ElementsAre(0, 4, 6));
  EXPECT_THAT(Values(), ElementsAre(0, 101, 102, 103, 4, 105, 6));
  // A full read counts all variables as changed, whether their values differ or not.
  ASSERT_EQ(Read(), kDeviceOk);
  EXPECT_THAT(Changes(), ElementsAre(0, 1, 2, 3, 4, 5, 6));

  plc_->ChangeProject(stand_in::NumberedProject(7));
  // The change of project is reported once. After that the old list is unusable until it is
  // defined anew.
  EXPECT_EQ(Read(true), kDeviceSymbolsChanged);
  EXPECT_EQ(Read(), kDeviceFailed);
  // Defined without change detection, so a read of changes only has nowhere to put them.
  list_ = Define(names_->pointers);
  EXPECT_EQ(Read(true), kDeviceNoRoom);
}

TEST_F(V3Variables, ASteadyReadOrWriteAllocatesNothing) {
  OpenList(50, {.variables_per_list = 20}, true);
  // With the log on, writing log entries must not allocate either.
  device_->SetLogging(true, kLogInfo | kLogError);
  const int32_t number = 5;
  const std::vector<const void*> numbers(50, &number);
  VarValue** values = nullptr;
  const uint32_t* changed = nullptr;
  uint32_t count = 0;

  // Shows that the counter works, as a dead one would make the test pass for nothing.
  ASSERT_GT(thread_allocations, 0U);
  thread_allocations = 0;
  // A braced list is evaluated from left to right, so the read of the changes comes last. All
  // buffers were made before the counter was cleared.
  const DeviceResult results[] = {
      device_->GetVarList(list_.get(), &values, &count),
      device_->GetVarListChanges(list_.get(), &values, &count, &changed, &count),
      device_->WriteVarList(list_.get(), numbers.data()), Read(true)};
  // Taken before the checks, which may allocate themselves.
  const size_t counted = thread_allocations;
  EXPECT_EQ(counted, 0U);
  EXPECT_THAT(results, ::testing::Each(kDeviceOk));
}

TEST_F(V3Variables, AFailedDefinitionLeavesNothingOnTheController) {
  OpenList(6, {.variables_per_list = 2});
  // Leaves the controller empty, so whatever it holds later comes from a failed definition.
  device_->DeleteVarList(list_.get());
  for (const Fault fault : {Fault::kSilence, Fault::kWrongKind, Fault::kRefuse}) {
    // Six names at two to a part take three requests. The second one fails when the first part
    // already exists, and that part must be removed again.
    EXPECT_EQ(With({fault, stand_in::kDefineList, 2}, [&] { return Define(names_->pointers); }),
              nullptr);
  }
  EXPECT_EQ(Define({"App.Main.v0", "App.Main.missing"}), nullptr);
  EXPECT_EQ(Define({"App.Main.v0", std::string(kSmallBuffer, 'x').c_str()}), nullptr);
  EXPECT_EQ(Define({"App.Main.v0", nullptr}), nullptr);
  EXPECT_EQ(plc_->held(), stand_in::Held());

  // In turn: an error without any variable, a size of fffffff0, an entry of 8 bytes instead of 12,
  // and two results for one name.
  for (const char* reply :
       {"14 848000 1b000000", "1b 8c8000 08000000 f0ffffff 01000000", "1b 888000 08000000 04000000",
        "1c 848000 00000000 1c 848000 00000000"}) {
    Script({reply});
    EXPECT_EQ(Define({"App.Main.v0"}), nullptr) << reply;
  }
  EXPECT_EQ(plc_->held(), stand_in::Held());
}

TEST_F(V3Variables, APlaceholderInAnEarlierPartIsPassedOver) {
  OpenList(4, {.variables_per_list = 2});
  plc_->RefuseVariable("App.Main.v1", 15);
  // Here v1 is in the last part, and its refusal fails the definition. In the lists of four it is
  // in the first of two parts, and the definition goes through.
  EXPECT_EQ(Define({"App.Main.v0", "App.Main.v1"}), nullptr);

  // In the second order the refused variable comes first, so a value stored without regard to the
  // gap would land one place too early.
  for (const auto& order : {std::vector{0, 1, 2, 3}, std::vector{1, 0, 2, 3}}) {
    std::vector<const char*> names;
    for (const int i : order) names.push_back(names_->pointers[i]);
    list_ = Define(names);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(Read(), kDeviceOk);
    uint32_t sizes[4] = {};
    ASSERT_EQ(device_->GetVarListSizes(list_.get(), sizes, 4), kDeviceOk);
    for (int at = 0; at < 4; ++at) {
      EXPECT_EQ(Values()[at], order[at] == 1 ? -1 : 100 + order[at]);
      EXPECT_EQ(sizes[at], order[at] == 1 ? 0U : 4U);
    }
  }
  // The list still has the order 1, 0, 2, 3, so 10 is meant for v1, which takes nothing, and 11,
  // 12 and 13 reach v0, v2 and v3. The write fails as a whole, although three values have arrived.
  EXPECT_EQ(Write(false, 10), kDeviceFailed);
  EXPECT_THAT(OnController(), ElementsAre(11, 101, 12, 13));
}

TEST_F(V3Variables, APartWithoutAGoodReplyFailsTheRead) {
  OpenList(4, {.variables_per_list = 2}, true);
  for (const Fault fault : kBrokenReplies) {
    for (const bool changes_only : {false, true}) {
      // The two parts are read by separate requests, and a good reply to one must not hide a bad
      // reply to the other.
      for (const int part : {1, 2}) {
        EXPECT_EQ(With({fault, stand_in::kReadList, part}, [&] { return Read(changes_only); }),
                  kDeviceFailed);
      }
    }
  }
  // One bad quality fails the read, but only that value becomes invalid.
  plc_->SetQuality("App.Main.v2", 3);
  EXPECT_EQ(Read(), kDeviceFailed);
  EXPECT_THAT(Values(), ElementsAre(100, 101, -1, 103));
}

TEST_F(V3Variables, RepliesToARead) {
  const std::string one = "1d 888000 00000000 01000000";
  const std::string second_changed = "1f 848000 09000000";
  const struct {
    std::string reply;
    bool changes_only;
    DeviceResult result;
    // In order: a value missing, one too many, and one of 2 bytes where 4 are due, which does not
    // shift the next. A result 19 in place of a value makes it invalid but not the read, while 10
    // reports changed symbols. The 1d inside the unknown 9001 is not taken for a value. The last
    // two name variables by the numbers from the definition: 09 is the second, and 05 fits
    // neither.
    std::vector<int32_t> values;
  } cases[] = {
      {one, false, kDeviceFailed, {1, -1}},
      {one + one + one, false, kDeviceFailed, {1, 1}},
      {"1d 868000 00000000 0100" + one, false, kDeviceFailed, {-1, 1}},
      {one + "20 848000 19000000", false, kDeviceOk, {1, -1}},
      {one + "20 848000 10000000", false, kDeviceSymbolsChanged, {1, -1}},
      {"9001 8400 1d 02 0000 77 02 0000" + one + one, false, kDeviceOk, {1, 1}},
      {second_changed + second_changed + second_changed + one, true, kDeviceOk, {-1, 1}},
      {"1f 848000 05000000" + one, true, kDeviceSymbolsChanged, {-1, -1}},
  };
  Open({});
  for (const auto& [reply, changes_only, result, values] : cases) {
    SCOPED_TRACE(reply);
    Script(
        {"10 848000 01000000  1b 8c8000 08000000 04000000 08000000"
         "1b 8c8000 08000000 04000000 09000000",
         reply});
    // A new list for each case, so no value remains valid from the one before.
    list_ = Define({"a", "b"}, true);
    EXPECT_EQ(Read(changes_only), result);
    EXPECT_EQ(Values(), values);
    // The second variable is announced three times in one case, which must not make more changes
    // than there are variables.
    EXPECT_LE(Changes().size(), 2U);
  }
}

TEST_F(V3Variables, AWriteIsDoneOnlyWhenEveryRequestWas) {
  OpenList(800);
  Symbols();
  for (const bool by_name : {false, true}) {
    for (const Fault fault :
         {Fault::kRefuse, Fault::kSilence, Fault::kWrongKind, Fault::kTruncate}) {
      EXPECT_EQ(With({fault, stand_in::kWriteValues}, [&] { return Write(by_name, 0); }),
                kDeviceFailed);
    }
    // Now the request itself is answered properly and only one variable in it is refused. The
    // result 0 below lifts the refusal.
    plc_->RefuseVariable("App.Main.v3", 25);
    EXPECT_EQ(Write(by_name, 0), kDeviceFailed);
    plc_->RefuseVariable("App.Main.v3", 0);
    const int before = plc_->requests();
    EXPECT_EQ(Write(by_name, 0), kDeviceOk);
    // The 800 values do not fit one request, so success has to be gathered from several replies.
    EXPECT_GT(plc_->requests() - before, 1);
  }
}

TEST_F(V3Variables, ARefusalOfTheWholeRequestIsNoSilentSuccess) {
  const struct {
    std::string_view reply;
    DeviceResult result;
  } cases[] = {
      {"", kDeviceOk},
      {"fffe03 04 00000000", kDeviceOk},
      {"fffe03 04 19000000", kDeviceFailed},
      {"22 848000 01000000  23 848000 78563412  8201 8400 20 02 1900", kDeviceFailed},
  };
  Open({.variables = {{"A.x", stand_in::Scalar(stand_in::kDint)}}});
  Symbols();
  const char* name = "A.x";
  const int32_t seven = 7;
  const void* value = &seven;
  list_ = Define({name}, true);
  for (const auto& [reply, result] : cases) {
    SCOPED_TRACE(reply);
    // The first three replies go to the two writes and the read, one each; the others are for
    // SetApplicationStatus. The list was defined before this, so its definition is not scripted.
    Script({reply, reply, reply, "8101 8800 10 06 0000 01000000", reply, ""});
    EXPECT_EQ(device_->WriteVars(&name, 1, &value), result);
    EXPECT_EQ(device_->WriteVarList(list_.get(), &value), result);
    EXPECT_EQ(Read(true), result);
    EXPECT_EQ(device_->SetApplicationStatus(0, "A"), result);
  }
}

TEST_F(V3Variables, WritesThatCannotBeMadeWhole) {
  Open({.variables = {{"A.huge", stand_in::StringOf(kSmallBuffer)}}});
  Symbols();
  const std::string text(kSmallBuffer, 'x');
  const char* names[] = {"A.huge", "A.b"};
  const void* values[] = {text.c_str()};
  EXPECT_EQ(device_->WriteVars(names, 1, values), kDeviceFailed);
  EXPECT_EQ(device_->WriteVars(nullptr, 0, nullptr), kDeviceOk);
  // Gives the variable 0x2711 = 10001 bytes, too long for one request, and a value is not split.
  Script({"10 848000 01000000 1b 8c8000 10000000 11270000 01000000"});
  // The temporary list lives until the end of this statement, so the pointer stays valid during
  // the call.
  EXPECT_EQ(device_->WriteVarList(Define({"A.huge"}).get(), values), kDeviceFailed);
  EXPECT_EQ(plc_->requests(stand_in::kWriteValues), 0);

  Script({"14 848000 00000000"});
  // A.b is not among the symbols, so it goes out with size 0 and no data. Even a reply of 0 then
  // counts as a failure.
  EXPECT_EQ(device_->WriteVars(&names[1], 1, values), kDeviceFailed);
  EXPECT_EQ(device_->scripted_requests[0],
            Hex("55cd 1000 0900 0400 00000000 18000000 00000000  13 848000 00000000"
                "21 848000 412e6200  1e 848000 00000000"));
}

TEST_F(V3Variables, TextsAreCutAndTerminated) {
  Open({.variables = {{"A.s", stand_in::StringOf(3)}, {"A.w", stand_in::WideStringOf(2)}}});
  Symbols();
  const char* names[] = {"A.s", "A.w"};
  const void* long_texts[] = {"abcdef", u"wxyz"};
  // A text of 3 has room for 4 bytes: "abcdef" becomes "abc" and a terminator. The wide text of 2
  // has 6 bytes and keeps "wx".
  ASSERT_EQ(device_->WriteVars(names, 2, long_texts), kDeviceOk);
  EXPECT_EQ(plc_->GetBytes("A.s"), Hex("61 62 63 00"));
  EXPECT_EQ(plc_->GetBytes("A.w"), Hex("7700 7800 0000"));
  // The rest is filled with zeros, so nothing remains of the longer texts. U+0100 begins with a
  // zero byte here, which must not be taken for the end.
  const void* short_texts[] = {"", u"\u0100"};
  ASSERT_EQ(device_->WriteVars(names, 2, short_texts), kDeviceOk);
  EXPECT_EQ(plc_->GetBytes("A.s"), Hex("00 00 00 00"));
  EXPECT_EQ(plc_->GetBytes("A.w"), Hex("0001 0000 0000"));
}

}  // namespace
}  // namespace obrinda::test
