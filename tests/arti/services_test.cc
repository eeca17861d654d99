// The services' requests and readers, and file transfers.
#include "components/sysevent/sysevent.h"
#include "tests/arti/fixture.h"

namespace obrinda::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Services : public ArtiTest {
 protected:
  // Posts these bytes as a reply.
  int32_t Reply(const ByteVector& bytes, uint32_t flags = ARTI_SYNCHRONOUS) {
    rig_.plc.EditReplies([bytes](uint8_t, peers::OctetView, peers::Octets& out) { out = bytes; });
    EXPECT_EQ(Send(rig_.channel, EchoRequest({}), flags), 0);
    return rig_.channel;
  }

  Rig rig_{Link::kLevel4};
};

TEST_F(Services, RequestsAsWorkedOutByHand) {
  Rig big(Link::kLevel2Route, {.order = std::endian::big, .old_hardware = true});
  const auto sent = [](Rig& rig, int32_t result, v2::Service service) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ARTIReleaseMessage(rig.channel), 0);
    return rig.plc.last_request(service);
  };
  const auto check = [&](auto request, v2::Service service, const char* little,
                         const char* swapped) {
    EXPECT_EQ(sent(rig_, request(rig_.channel, rig_.flags, kPatienceMs), service), Hex(little));
    EXPECT_EQ(sent(big, request(big.channel, big.flags, kPatienceMs), service), Hex(swapped));
  };
  check(ARTILogin, v2::kLogin, "01 03000000 05000000 01000000 00",
        "01 00000003 00000005 00000001 00");
  check(ARTIGetRTState, v2::kRunState, "10", "10");
  check(ARTIGetIdentity, v2::kIdentity, "11", "11");
  check([](auto... head) { return ARTIGetRTFileInfo(head..., "abcd"); }, v2::kFileInfo,
        "34 00 0600 61626364 0000", "34 00 0006 61626364 0000");
  check([](auto... head) { return ARTIWriteRTFile(head..., "xyz", 3, "ab"); }, v2::kWriteFile,
        "2f 00 0300 0400 61620000 78797a", "2f 00 0003 0004 61620000 78797a");
  check([](auto... head) { return ARTIWriteRTFile(head..., "x", 1, nullptr); }, v2::kWriteFileNext,
        "30 00 0100 78", "30 00 0001 78");
  ARTISetHWDesc(rig_.channel, 1, 1200);
  ARTISetHWDesc(big.channel, 1, 1199);
  check([](auto... head) { return ARTIReadRTFile(head..., "abcde"); }, v2::kReadFile,
        "31 00 0600 6162636465 00", "31 000c 696465303a5c 6162636465 00 00");
  check([](auto... head) { return ARTIReadRTFile(head..., nullptr); }, v2::kReadFileNext, "32",
        "32");
  check(ARTILogout, v2::kLogout, "02", "02");

  const ByteVector data(1017);
  EXPECT_EQ(ARTIWriteRTFile(rig_.channel, 1, kPatienceMs, data.data(), 1017, "a"), -402);
  EXPECT_EQ(ARTIWriteRTFile(rig_.channel, 1, kPatienceMs, data.data(), 1016, "a"), 0);
}

TEST_F(Services, ASessionInBothByteOrders) {
  for (const std::endian order : {std::endian::little, std::endian::big}) {
    Rig rig(Link::kLevel2Route,
            {.order = order, .buffer_size = 4000, .long_identity = order == std::endian::big});
    const int32_t channel = rig.channel;
    int32_t number = 0;
    ARTILogin(channel, rig.flags, kPatienceMs);
    EXPECT_EQ(ARTIResultLoginEx(channel, &number), 0);
    EXPECT_EQ(number, 4000);

    uint8_t state = 0;
    rig.plc.SetRunState(v2::kHalted);
    ARTIGetRTState(channel, rig.flags, kPatienceMs);
    EXPECT_EQ(ARTIResultGetRTState(channel, &state), 0);
    EXPECT_EQ(state, v2::kHalted);

    char name[16];
    ARTIGetIdentity(channel, rig.flags, kPatienceMs);
    EXPECT_EQ(ARTIResultGetIdentityEx(channel, &number, name, sizeof name), 0);
    EXPECT_EQ(static_cast<uint32_t>(number), rig.plc.project_id());
    EXPECT_STREQ(name, "Plant.pro");

    uint32_t size = 0;
    rig.plc.PutFile("f", Pattern(300));
    ARTIGetRTFileInfo(channel, rig.flags, kPatienceMs, "f");
    EXPECT_EQ(ARTIResultGetRTFileInfo(channel, &size), 0);
    EXPECT_EQ(size, 300U);

    ARTILogout(channel, rig.flags, kPatienceMs);
    EXPECT_EQ(ARTIResultLogout(channel), 0);
    EXPECT_THAT(rig.server.complaints(), IsEmpty());
  }
}

TEST_F(Services, RefusalsAndShortRepliesAreConsumed) {
  uint8_t byte = 0;
  int32_t number = 0;
  uint32_t size = 0;
  using Reader = std::function<int32_t(int32_t)>;
  const Reader state = [&](int32_t it) { return ARTIResultGetRTState(it, &byte); };
  const Reader identity = [&](int32_t it) { return ARTIResultGetIdentity(it, &number); };
  const Reader info = [&](int32_t it) { return ARTIResultGetRTFileInfo(it, &size); };
  const Reader block = [&](int32_t it) { return ARTIResultReadRTFile(it, &byte, nullptr, 1); };
  const Reader values = [&](int32_t it) { return ARTIGetValues(it, &size, 4); };
  const std::tuple<Reader, const char*, int32_t> cases[] = {
      {ARTIResultLogin, "0000", -1},
      {ARTIResultLogin, "e8", -106},
      {ARTIResultLogout, "0100", -1},
      {ARTIResultWriteRTFile, "5000", -1},
      {state, "0000", -106},
      {state, "0100 00", -1},
      {identity, "0000 010203", -106},
      {info, "0000 010203", -106},
      {info, "3200", -107},
      {info, "5000", -401},
      {block, "5000", -401},
      {block, "3200", -1},
      {block, "0000 0000 01", -106},
      {block, "0000 0000 0200 aa", -106},
      {values, "", -106},
  };
  for (const auto& [reader, reply, expected] : cases) {
    EXPECT_EQ(reader(Reply(Hex(reply))), expected) << reply;
    EXPECT_EQ(ARTIGetState(rig_.channel), ARTI_STATE_IDLE) << reply;
  }
  EXPECT_EQ(byte, 255);
  EXPECT_EQ(number, -1);

  EXPECT_EQ(ARTIResultLoginEx(Reply(Hex("e803")), &number), 0);
  EXPECT_EQ(number, -1);
}

TEST_F(Services, TheProjectNameMustBePlainAndFit) {
  const std::string head = "0000 07000000 00000000 ";
  const std::pair<std::string, const char*> cases[] = {
      {"4142", ""},
      {"41 5f 2e", "A_."},
      {"41424344 00", ""},
      {"41 2d 42 00", ""},
      {"01000000 00000000 00000000 00000000 5a 39 00", "Z9"},
      {"01000000 00000000 00000000 00000000 5a 39", ""},
  };
  for (const auto& [rest, expected] : cases) {
    int32_t id = 0;
    char name[4] = "old";
    EXPECT_EQ(ARTIResultGetIdentityEx(Reply(Hex(head + rest)), &id, name, sizeof name), 0);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(name, expected) << rest;
  }
}

TEST_F(Services, ABufferThatIsTooSmall) {
  const ByteVector reply = Hex("0000 0100 0300 0a0b0c");
  ByteVector small(2);
  int32_t size = 0;
  EXPECT_EQ(ARTIGetValues(Reply(reply), small.data(), 2), ARTI_ERR_MESSAGE_SIZE);
  EXPECT_EQ(ARTIGetMessage(rig_.channel, small.data(), 2, 0), 2);
  EXPECT_EQ(ARTIResultReadRTFile(rig_.channel, small.data(), &size, 2), 1);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(small, Hex("0a0b"));

  uint8_t* grown = nullptr;
  EXPECT_EQ(ARTIResultReadRTFileExt(Reply(reply), &grown, &size, 100, 0), ARTI_ERR_FAILED);
  EXPECT_EQ(ARTIResultReadRTFileExt(rig_.channel, &grown, &size, 100, 1), 1);
  EXPECT_EQ(ARTIResultReadRTFileExt(Reply(Hex("0000 0000 0400 01020304")), &grown, &size, 3, 1), 0);
  EXPECT_EQ(ByteVector(grown, grown + size), Hex("01020304"));
  ARTIDeleteBuffer(&grown);
  EXPECT_EQ(grown, nullptr);
}

TEST(Swap, ReversesOnlyForTheOtherByteOrder) {
  uint8_t bytes[] = {1, 2, 3};
  ARTISwap(0, bytes, 3);
  EXPECT_THAT(bytes, ElementsAre(1, 2, 3));
  ARTISwap(1, bytes, 3);
  EXPECT_THAT(bytes, ElementsAre(3, 2, 1));
}

class Transfers : public ArtiTest {
 protected:
  ~Transfers() override { SysEventDelete(event_); }

  // The state, the percentage and the total.
  static std::vector<int32_t> Progress(int32_t channel) {
    std::vector<int32_t> all(3, -1);
    all[0] = ARTIGetTransferState(channel, &all[1], &all[2]);
    return all;
  }

  int32_t Start(Rig& rig, size_t size) {
    WriteFile("local", AsText(Pattern(size)));
    return ARTIPutFileExt(rig.channel, rig.flags, kPatienceMs, "local", "remote", event_);
  }

  const Handle event_ = SysEventCreate(nullptr, nullptr);
};

TEST_F(Transfers, AFileGoesInWholeBlocksAndInTheControllersByteOrder) {
  Rig rig(Link::kLevel2Route, {.order = std::endian::big});
  EXPECT_THAT(Progress(rig.channel), ElementsAre(ARTI_TRANSFER_NONE, 0, 0));
  ASSERT_EQ(Start(rig, 3 * 762), 0);
  ASSERT_EQ(SysEventWait(event_, kPatienceMs), ERR_OK);
  EXPECT_EQ(ARTIResultPutFileExt(rig.channel), 0);
  EXPECT_THAT(Progress(rig.channel), ElementsAre(ARTI_TRANSFER_COMPLETE, 100, 3 * 762));
  EXPECT_EQ(rig.plc.GetFile("remote"), Pattern(3 * 762));
  EXPECT_EQ(rig.plc.requests(), 3);
  EXPECT_EQ(rig.plc.last_request(v2::kWriteFileNext)[1], 1);
  EXPECT_THAT(rig.server.complaints(), IsEmpty());
}

TEST_F(Transfers, Failures) {
  Rig rig;
  const int32_t channel = rig.channel;
  WriteFile("empty", "");
  EXPECT_EQ(ARTIPutFile(channel, 0, kPatienceMs, "empty", "f"), ARTI_ERR_NO_FILE);
  EXPECT_EQ(ARTIPutFileExt(channel, 0, kPatienceMs, "missing", "f", kInvalidHandle), -401);
  EXPECT_EQ(ARTIResultPutFileExt(channel), -401);
  EXPECT_EQ(ARTIPutFileData(channel, 0, kPatienceMs, "", 0, "f"), 0);
  EXPECT_EQ(rig.plc.requests(), 0);

  rig.plc.faults().Add({.fault = Fault::kRefuse, .at = 2});
  EXPECT_EQ(ARTIPutFileData(channel, 0, kPatienceMs, Pattern(1000).data(), 1000, "f"), -1);
  EXPECT_THAT(Progress(channel), ElementsAre(ARTI_TRANSFER_BROKEN, 76, 1000));
}

TEST_F(Transfers, AStopTakesEffectBeforeTheNextBlock) {
  Rig rig;
  Gate gate(rig.plc);
  ASSERT_EQ(Start(rig, 4 * 762), 0);
  ASSERT_TRUE(gate.AwaitRequest());
  EXPECT_THAT(Progress(rig.channel), ElementsAre(ARTI_TRANSFER_RUNNING, 0, 4 * 762));
  EXPECT_EQ(ARTIStopTransfer(rig.channel), 0);
  gate.Open();
  ASSERT_EQ(SysEventWait(event_, kPatienceMs), ERR_OK);
  EXPECT_EQ(ARTIResultPutFileExt(rig.channel), ARTI_ERR_STOPPED);
  EXPECT_THAT(Progress(rig.channel), ElementsAre(ARTI_TRANSFER_BROKEN, 25, 4 * 762));
}

TEST_F(Transfers, ClosingEndsADownloadThatWaitsForTheControllerOrForAccess) {
  for (const bool locked_out : {false, true}) {
    Rig rig;
    const int32_t other = rig.Open();
    Gate gate(rig.plc);
    if (locked_out) ARTIEnterDriverAccess(other);
    ASSERT_EQ(Start(rig, 2000), 0);
    ASSERT_TRUE(locked_out || gate.AwaitRequest());
    EXPECT_EQ(ARTICloseChannel(rig.channel), 0);
    EXPECT_EQ(SysEventWait(event_, 0), ERR_OK);
    EXPECT_EQ(rig.plc.requests(), locked_out ? 0 : 1);
  }
}

}  // namespace
}  // namespace obrinda::test
