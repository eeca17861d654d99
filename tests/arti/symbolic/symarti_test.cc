// The exported functions against the stand-in controller.
#include "obrinda/symarti.h"

#include <future>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/cmplog/cmplog.h"
#include "support/byte_order.h"
#include "tests/harness/allocations.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v2/server.h"

namespace obrinda::test {
namespace {

namespace v2 = peers::v2;
using peers::Fault;
using peers::Octets;
using Names = std::vector<const char*>;

constexpr uint32_t kTimeout = 30000;
constexpr int32_t kBufferSize = 128;

v2::Project Plant(uint32_t id = 7) {
  return {.variables = {{"Main.word", v2::Scalar(v2::kWord)},
                        {"main.Count", v2::Scalar(v2::kDint)},
                        {"Main.table", v2::ArrayOf(v2::Scalar(v2::kDint), {{0, 74}})}},
          .name = "Line1.pro",
          .id = id};
}

int32_t OpenTo(const v2::Server& server, uint8_t logging = 0) {
  ARTIDriverDesc driver{};
  driver.type = ARTI_DRIVER_L4_TCP;
  driver.params.tcp = {"127.0.0.1", server.port(), 1};
  return SymARTIOpenChannelLogged(&driver, 0, kBufferSize, 0, 0, kInvalidHandle, logging);
}

class SymArti : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Load(), 1); }
  void TearDown() override {
    SymARTICloseChannel(channel_);
    for (SymVarList* list : lists_) EXPECT_EQ(SymARTIDeleteVarList(channel_, list), 1);
    EXPECT_THAT(server_.complaints(), testing::IsEmpty());
  }

  int32_t Load() { return SymARTILoadSDD(channel_, 0, kTimeout); }
  // The last error of a call that must have failed.
  template <typename Answer>
  int32_t Error(Answer answer) {
    EXPECT_FALSE(answer);
    const int32_t error = SymARTIGetLastError(channel_);
    SymARTISetLastError(channel_, 0);
    return error;
  }
  SymVarList* Keep(SymVarList* list) {
    if (list != nullptr) lists_.push_back(list);
    return list;
  }
  SymVarList* Define(const Names& names) {
    return Keep(SymARTIDefineVarList(channel_, kTimeout, names.data(), names.size()));
  }
  int32_t Read(SymVarList* list) {
    return SymARTIUpdateVarList(channel_, kTimeout, list, &values_, &count_);
  }
  void Cut(v2::Service service, size_t size) {
    plc_.EditReplies([=](uint8_t served, peers::OctetView, Octets& reply) {
      if (served == service) reply.resize(size);
    });
  }

  ScopedRuntime runtime_;
  v2::Controller plc_{Plant(), {.buffer_size = kBufferSize}};
  v2::Server server_{plc_, v2::Link::kLevel4};
  int32_t channel_ = OpenTo(server_, 1);
  std::vector<SymVarList*> lists_;
  VarValue** values_ = nullptr;
  uint32_t count_ = 0;
};

TEST_F(SymArti, SymbolsAreSortedAndCanBeBrowsed) {
  EXPECT_EQ(SymARTIGetSDBProjectID(channel_), 7U);
  EXPECT_EQ(SymARTIGetNumOfSymbols(channel_), 3U);
  EXPECT_EQ(SymARTISetBrowseEntry(channel_, "MAIN.COUNT"), 0);
  EXPECT_STREQ(SymARTIGetNextSymbol(channel_), "Main.table");
  const uint32_t type = SymARTIGetSymbolDesc(channel_)->type;
  EXPECT_EQ(SymARTIGetTypeInfo(channel_, type)->size, 300U);
  EXPECT_STREQ(SymARTIGetNextSymbol(channel_), "Main.word");
  EXPECT_EQ(Error(SymARTIGetNextSymbol(channel_)), -505);
  EXPECT_EQ(Error(SymARTIGetSymbolDescByIndex(channel_, 3)), -505);
  EXPECT_EQ(Error(SymARTIGetTypeInfo(channel_, SymARTIGetNumOfTypes(channel_))), -504);
  EXPECT_EQ(Error(SymARTISetBrowseEntry(channel_, "Main") != -1), -506);
  EXPECT_TRUE(
      Logged("ulIndex=3) failed with SYMARTI_EOT (3 symbols)", LogOpen("SymARTI", nullptr)));

  EXPECT_EQ(SymARTIDeleteSymbols(channel_), 1);
  EXPECT_EQ(Error(SymARTIGetSymbolDesc(channel_)), -503);
  EXPECT_EQ(SymARTIGetSDBProjectID(channel_), 0U);
}

TEST_F(SymArti, AFailedOpenTellsWhy) {
  EXPECT_EQ(SymARTIOpenChannel(nullptr, 0, 0), -1);
  EXPECT_EQ(SymARTIGetLastError(-1), -501);
  const ARTIDriverDesc unknown{5, {}};
  EXPECT_EQ(SymARTIOpenChannel(&unknown, 0, 0), -1);
  EXPECT_EQ(SymARTIGetLastError(-1), -101);
  EXPECT_EQ(SymARTIGetLastError(9), -102);

  for (int i = 1; i < 200; ++i) ASSERT_EQ(OpenTo(server_), i);
  EXPECT_EQ(OpenTo(server_), -1);
  EXPECT_EQ(SymARTIGetLastError(-1), -502);
  for (int i = 1; i < 200; ++i) ASSERT_EQ(SymARTICloseChannel(i), 1);
}

TEST_F(SymArti, TheLocalCopyServesItsOwnProjectOnly) {
  WriteFile("copies/Line1.sdb", "damaged");
  EXPECT_STREQ(SymARTISetSymbolFilePath("copies/"), "copies/");
  ASSERT_EQ(Load(), 1);
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(plc_.requests(v2::kReadFile), 2);

  EXPECT_EQ(SymARTIUpdateSDD(channel_, kTimeout), 1);
  plc_.ChangeProject(Plant(8));
  EXPECT_EQ(SymARTIUpdateSDD(channel_, kTimeout), 2);
  EXPECT_EQ(plc_.requests(v2::kReadFile), 3);
  plc_.RemoveProject();
  EXPECT_EQ(Error(SymARTIUpdateSDD(channel_, kTimeout)), -515);

  const auto offline = [&](const char* name) {
    return SymARTILoadSymbolsOfflineFromFile(channel_, 0, 0, 0, nullptr, &count_, name);
  };
  EXPECT_EQ(Error(offline("copies/Line2.pro")), 0);
  EXPECT_EQ(offline("copies/Line1.pro"), 1);
  EXPECT_EQ(SymARTIGetSDBProjectID(channel_), 8U);
}

TEST_F(SymArti, AFailedDownloadLeavesNoSymbols) {
  Octets file = plc_.GetFile("DOWNLOAD.SDB").value();
  plc_.PutFile("OTHER.SDB", file);
  file.back() ^= 1;
  plc_.PutFile("DOWNLOAD.SDB", file);
  EXPECT_EQ(Error(Load()), -512);
  EXPECT_EQ(Error(SymARTIGetNumOfSymbols(channel_)), -503);
  plc_.DeleteFile("DOWNLOAD.SDB");
  EXPECT_EQ(Error(Load()), -401);

  const auto load_other = [&] {
    return SymARTILoadSymbolsFromFile(channel_, 0, kTimeout, 0, nullptr, &count_, "OTHER.SDB");
  };
  plc_.faults().Add({.fault = Fault::kRefuse, .only = v2::kFileInfo, .result = v2::kNotSupported});
  EXPECT_EQ(load_other(), 1);
  EXPECT_EQ(count_, 3U);

  plc_.EditReplies([](uint8_t service, peers::OctetView, Octets& reply) {
    if (service == v2::kFileInfo) reply = Hex("0000 ffffffff");
  });
  EXPECT_EQ(Error(load_other()), -302);
  plc_.EditReplies([](uint8_t service, peers::OctetView, Octets& reply) {
    if (service == v2::kReadFileNext) reply = Hex("0000 0100 0000");
  });
  plc_.faults().Add({.fault = Fault::kRefuse, .only = v2::kReadFileNext, .times = peers::kAlways});
  EXPECT_EQ(Error(load_other()), -302);
}

TEST_F(SymArti, ASilentControllerHoldsUpNoOtherChannel) {
  plc_.faults().Add({.fault = Fault::kSilence, .only = v2::kReadFile});
  auto stuck = std::async(std::launch::async, [&] { return Load(); });
  ASSERT_TRUE(Eventually([&] { return plc_.faults().fired() == 1; }));

  v2::Controller other(Plant());
  const v2::Server other_server(other, v2::Link::kLevel4);
  const int32_t channel = OpenTo(other_server);
  EXPECT_EQ(SymARTILoadSDD(channel, 0, kTimeout), 1);
  EXPECT_EQ(SymARTICloseChannel(channel), 1);
  EXPECT_EQ(stuck.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server_.HangUp();
  EXPECT_EQ(stuck.get(), 0);
}

TEST_F(SymArti, ChannelsOfOneLinkLoadSideBySide) {
  plc_.ChangeProject(v2::NumberedProject(200));
  const int32_t channel = OpenTo(server_);
  auto other = std::async(std::launch::async, [&] { return SymARTILoadSDD(channel, 0, kTimeout); });
  EXPECT_EQ(Load(), 1);
  EXPECT_EQ(other.get(), 1);
  SymARTICloseChannel(channel);
}

TEST_F(SymArti, DirectAddressesNeitherMoveNorHideSymbols) {
  const SymbolListEntry* first = SymARTIGetSymbolDescByIndex(channel_, 0);
  ASSERT_NE(Define({"%IW3", "%QX2.15", "%IW3"}), nullptr);
  EXPECT_EQ(SymARTIGetNumOfSymbols(channel_), 5U);
  EXPECT_STREQ(SymARTIGetSymbolDescByIndex(channel_, 3)->type_name, "WORD");
  EXPECT_EQ(SymARTIGetSymbolDescByIndex(channel_, 0), first);
  EXPECT_EQ(Error(Define({"%M1.3"})), -506);

  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back("%MB" + std::to_string(i));
  Names names;
  for (const std::string& text : texts) names.push_back(text.c_str());
  ASSERT_NE(Define(names), nullptr);
  EXPECT_STREQ(first->name, "main.Count");
  EXPECT_NE(Define({"Main.word", "%IW3", "%MB2999"}), nullptr);
  EXPECT_EQ(SymARTIGetNumOfSymbols(channel_), 3005U);
}

TEST_F(SymArti, APlaceholderCanNotBeWritten) {
  plc_.PutFile("DOWNLOAD.SDB", v2::WriteSymbolFile(Plant(), {.foreign_records = true}));
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(Error(Define({""})), -506);
  const uint32_t beyond = 4;
  EXPECT_EQ(Error(SymARTIDefineVarListByIndex(channel_, &beyond, 1)), -505);
}

TEST_F(SymArti, ASplitValueIsValidOnlyWhenAllItsPartsWere) {
  SymVarList* list = Define({"Main.table", "Main.word"});
  for (const uint32_t byte : {0, 150, 299}) {
    plc_.Invalidate("Main.table", byte);
    ASSERT_EQ(Read(list), 1);
    EXPECT_EQ(values_[0]->valid, 0) << byte;
    EXPECT_EQ(values_[1]->valid, 1);
    plc_.MakeAllValid();
    ASSERT_EQ(Read(list), 1);
    EXPECT_EQ(values_[0]->valid, 1);
  }
  EXPECT_EQ(count_, 2U);
  EXPECT_EQ(Error(SymARTIUpdateVarListMP(channel_, kTimeout, list, &values_, &count_, 1)), -517);
}

TEST_F(SymArti, AFailedReadLeavesNothingValidAndNothingBehind) {
  SymVarList* list = Define({"Main.word", "Main.table"});
  const std::pair<int32_t, std::function<void()>> failures[] = {
      {-518,
       [&] {
         plc_.faults().Add({Fault::kRefuse, v2::kReadVariables, /*at=*/2});
       }},
      {-106, [&] { Cut(v2::kReadVariables, 127); }},
      {-106, [&] { Cut(v2::kReadVariables, 1); }},
      {-513, [&] { plc_.ChangeProject(Plant(8)); }},
      {-515, [&] { plc_.RemoveProject(); }},
      {-513, [&] { SymARTISetIdentityCheck(channel_, 0), plc_.ChangeProject(Plant(8)); }},
      {-301,
       [&] {
         plc_.faults().Add({Fault::kHangUp, v2::kReadVariables});
       }},
  };
  for (const auto& [error, cause] : failures) {
    plc_.ChangeProject(Plant());
    plc_.EditReplies({});
    ASSERT_EQ(Read(list), 1);
    VarValue** held = values_;
    ASSERT_EQ(held[0]->valid + held[1]->valid, 2);
    cause();
    EXPECT_EQ(Error(Read(list)), error);
    EXPECT_EQ(held[0]->valid + held[1]->valid, 0);
    EXPECT_EQ(SymARTIGetValues(channel_, list, &values_, &count_), 1);
    EXPECT_EQ(values_, held);
    EXPECT_EQ(count_, 0U);
  }
}

// With no block pending the list's own buffers come back, with as many values as are complete.
TEST_F(SymArti, ValuesWithNoBlockPendingAreThoseOfTheList) {
  plc_.Set<int32_t>("main.Count", 5);
  SymVarList* list = Define({"Main.word", "main.Count"});
  ASSERT_EQ(SymARTIGetValues(channel_, list, &values_, &count_), 1);
  ASSERT_NE(values_, nullptr);
  EXPECT_EQ(count_, 0U);
  VarValue** const held = values_;

  ASSERT_EQ(Read(list), 1);
  values_ = nullptr;
  count_ = 0;
  ASSERT_EQ(SymARTIGetValues(channel_, list, &values_, &count_), 1);
  EXPECT_EQ(values_, held);
  EXPECT_EQ(count_, 2U);
  EXPECT_EQ(obrinda::Load<int32_t>(values_[1]->data), 5);
}

TEST_F(SymArti, AChannelWithoutSymbolsHasNoLastErrorHere) {
  const ARTITcpParams params{"127.0.0.1", server_.port(), 1};
  const int32_t plain = ARTIOpenChannel(ARTI_DRIVER_L4_TCP, &params, 0, 0);
  ASSERT_GT(plain, 0);
  ARTISetLastError(plain, ARTI_ERR_COMM_FATAL);
  EXPECT_EQ(SymARTIGetLastError(plain), ARTI_ERR_BAD_CHANNEL);
  SymARTISetLastError(channel_, ARTI_ERR_COMM_FATAL);
  EXPECT_EQ(SymARTIGetLastError(channel_), ARTI_ERR_COMM_FATAL);
  EXPECT_EQ(ARTICloseChannel(plain), ARTI_OK);
}

TEST_F(SymArti, OneListRunsAtATimeAndItsReplyGoesToNoOther) {
  plc_.Set<int32_t>("main.Count", 5);
  plc_.Set<uint32_t>("%MD1", 6);
  const uint32_t index = 0;
  SymVarList* first = SymARTIDefineVarListByIndex(channel_, &index, 1);
  SymVarList* second = Define({"%MD1"});
  SymARTISetIdentityCheck(channel_, 0);

  ASSERT_EQ(SymARTISendVarList(channel_, 0, kTimeout, first), 1);
  EXPECT_EQ(Error(Read(second)), -509);
  EXPECT_EQ(Error(SymARTIDeleteSymbols(channel_)), -509);
  EXPECT_EQ(Error(SymARTIGetState(channel_, kTimeout)), -509);
  EXPECT_EQ(Error(SymARTIDeleteVarList(channel_, nullptr)), -501);
  EXPECT_EQ(SymARTIDeleteVarList(channel_, first), 1);

  const SymOutputPair* pairs = nullptr;
  ASSERT_TRUE(Eventually(
      [&] { return SymARTIUpdateVarListExt(channel_, kTimeout, second, &pairs, &count_) == 1; }));
  EXPECT_STREQ(pairs[0].symbol->name, "%MD1");
  EXPECT_EQ(obrinda::Load<uint32_t>(pairs[0].value->data), 6U);
}

TEST_F(SymArti, TheListOfAClosedChannelDoesNotReachItsSuccessor) {
  SymVarList* list = Define({"Main.word"});
  ASSERT_EQ(SymARTISendVarList(channel_, 1, kTimeout, list), 1);
  ASSERT_EQ(SymARTICloseChannel(channel_), 1);
  ASSERT_EQ(OpenTo(server_), channel_);
  EXPECT_EQ(Error(SymARTIGetNumOfSymbols(channel_)), -503);
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(Error(SymARTIUpdateVarListBlocks(channel_, kTimeout, list)), -102);
  EXPECT_EQ(Error(Read(list)), -102);
  EXPECT_EQ(Read(Define({"Main.word"})), 1);
}

TEST_F(SymArti, AWriteIsDoneOnlyWhenEveryBlockWasTaken) {
  std::array<int32_t, 75> table;
  std::iota(table.begin(), table.end(), 1);
  const void* data[] = {table.data()};
  SymVarList* list = Define({"Main.table"});
  const auto write = [&] { return SymARTIWriteVarListMP(channel_, 0, kTimeout, list, data, 0); };

  EXPECT_EQ(Error(SymARTIWriteVarList(channel_, 0, kTimeout, list, data)), -510);
  EXPECT_EQ(Error(SymARTIWriteVars(channel_, 0, kTimeout, Names{"Main.table"}.data(), 1, data)),
            -508);
  EXPECT_EQ(plc_.requests(v2::kWriteVariables), 0);
  EXPECT_EQ(write(), 1);
  EXPECT_EQ(plc_.Get<decltype(table)>("Main.table"), table);
  EXPECT_EQ(SymARTIWriteResult(channel_), 1);
  EXPECT_EQ(Error(SymARTIWriteResult(channel_)), -501);

  plc_.faults().Add({Fault::kRefuse, v2::kWriteVariables, /*at=*/3});
  EXPECT_EQ(Error(write()), -519);
  plc_.faults().Add({Fault::kRefuse, v2::kWriteVariables, /*at=*/3});
  EXPECT_EQ(SymARTISendWriteVarListMP(channel_, 1, kTimeout, list, data, 0), 1);
  EXPECT_EQ(Error(SymARTIWriteResult(channel_)), -519);

  Cut(v2::kWriteVariables, 3);
  EXPECT_EQ(Error(write()), -106);
  EXPECT_EQ(Error(SymARTIWriteResult(channel_)), -519);
  plc_.EditReplies({});
  EXPECT_EQ(write(), 1);
}

TEST_F(SymArti, AReducedWriteTakesOnlyTheLeadingBytes) {
  const Names names = {"Main.table", "%QX0.9"};
  const std::array<int32_t, 2> head = {11, 12};
  const uint8_t on = 1;
  SymWritePair pairs[] = {{head.data(), sizeof head}, {&on, 4}};
  ASSERT_EQ(SymARTIWriteVarsExt(channel_, 0, kTimeout, names.data(), 2, pairs), 1);
  EXPECT_EQ((plc_.Get<std::array<int32_t, 75>>("Main.table")), (std::array<int32_t, 75>{11, 12}));
  EXPECT_EQ(plc_.Get<uint8_t>("%QX0.9"), 1);

  SymVarList* list = Keep(SymARTIDefineVarListExt(channel_, kTimeout, names.data(), 2, pairs));
  const void* data[] = {head.data(), &on};
  EXPECT_EQ(Error(SymARTIWriteVarList(channel_, 0, kTimeout, list, data)), -520);
  EXPECT_EQ(Error(SymARTIWriteVarListExt(channel_, 0, kTimeout, Define(names), pairs)), -520);
  for (const auto& [size, error] : {std::pair{0, -501}, {6, -511}}) {
    pairs[0].size = size;
    EXPECT_EQ(Error(SymARTIWriteVarsExt(channel_, 0, kTimeout, names.data(), 2, pairs)), error);
    EXPECT_EQ(Error(SymARTIWriteVarListExt(channel_, 0, kTimeout, list, pairs)), -520);
  }
}

TEST_F(SymArti, TheSpecialModeAdoptsAnotherProject) {
  SymARTISetSpecialMode(1);
  const int32_t adopting = OpenTo(server_);
  plc_.ChangeProject(Plant(8));
  EXPECT_EQ(SymARTIGetState(adopting, kTimeout), 1);
  EXPECT_EQ(SymARTIGetSDBProjectID(adopting), 8U);
  EXPECT_EQ(SymARTIGetState(channel_, kTimeout), 2);
  EXPECT_EQ(Error(Define({"Main.word"})), -513);
  SymARTICloseChannel(adopting);
}

TEST_F(SymArti, ASteadyReadAllocatesNothing) {
  if (!CountAllocations()) GTEST_SKIP() << "needs a sanitizer";
  SymVarList* list = Define({"Main.word", "Main.table"});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Read(list), 1);
  ASSERT_GT(std::exchange(allocation_count, 0), 0);
  int done = 0;
  for (int i = 0; i < 10; ++i) done += Read(list);
  EXPECT_EQ(+allocation_count, 0);
  EXPECT_EQ(done, 10);
}

}  // namespace
}  // namespace obrinda::test
